/*
 * Converts access states to fixed names and back; the reverse lookup compares with the forward
 * mapping, so both directions share one spelling.
 */
#include "App/Clipboard/ClipboardAccessState.h"

QString rawValue(ClipboardAccessState state)
{
    switch (state) {
    case ClipboardAccessState::allowed: return QStringLiteral("allowed");
    case ClipboardAccessState::asks: return QStringLiteral("asks");
    case ClipboardAccessState::denied: return QStringLiteral("denied");
    }
    return {};
}

std::optional<ClipboardAccessState> clipboardAccessStateFromRawValue(const QString &raw)
{
    // The match is exact, and a new state must join this list to be found.
    for (ClipboardAccessState state :
         {ClipboardAccessState::allowed, ClipboardAccessState::asks, ClipboardAccessState::denied}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}
