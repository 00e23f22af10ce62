/*
 * Turns each clip action failure into two texts by separate switches: a sentence for the user and
 * a fixed name for the bus. A new case needs an entry in both.
 */
#include "App/Intents/ClipIntentError.h"

QString message(ClipIntentError error)
{
    switch (error) {
    case ClipIntentError::emptyClipboard:
        return QStringLiteral("There's nothing on the clipboard Orbelle can save.");
    case ClipIntentError::emptyText:
        return QStringLiteral("There's no text to save.");
    case ClipIntentError::clipGone:
        return QStringLiteral("That clip is no longer in Orbelle.");
    case ClipIntentError::textNotSaved:
        return QStringLiteral("Orbelle couldn't save this text.");
    case ClipIntentError::pinboardGone:
        return QStringLiteral("That pinboard is no longer in Orbelle.");
    }
    // Only a value outside the enum gets here and yields a null string.
    return {};
}

// Callers may compare these names, so rewording a message must leave them as they are.
QString errorName(ClipIntentError error)
{
    switch (error) {
    case ClipIntentError::emptyClipboard:
        return QStringLiteral("EmptyClipboard");
    case ClipIntentError::emptyText:
        return QStringLiteral("EmptyText");
    case ClipIntentError::clipGone:
        return QStringLiteral("ClipGone");
    case ClipIntentError::textNotSaved:
        return QStringLiteral("TextNotSaved");
    case ClipIntentError::pinboardGone:
        return QStringLiteral("PinboardGone");
    }
    return {};
}
