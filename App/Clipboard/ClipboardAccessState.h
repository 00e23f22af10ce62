#pragma once

#include <QString>

#include <optional>

// How the desktop lets this app read the clipboard. The library neither reads nor sets it; the
// settings and onboarding windows fill it in and show it.
enum class ClipboardAccessState {
    allowed,
    asks,
    denied,
};
QString rawValue(ClipboardAccessState state);
std::optional<ClipboardAccessState> clipboardAccessStateFromRawValue(const QString &rawValue);
