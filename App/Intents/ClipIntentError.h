#pragma once

#include <QString>

// Failures of the clip actions that the user can act on; the message is shown unchanged.
enum class ClipIntentError {
    emptyClipboard,   // Save Clipboard found nothing it can store
    emptyText,        // Save Text got a text that is empty once trimmed
    clipGone,         // Copy Clip cannot find or cannot copy the clip
    textNotSaved,     // Save Text got a text the capture rules skip (a secret, over the size limit)
    pinboardGone,     // the pinboard named is not (or no longer) in Orbelle
};

// "There's nothing on the clipboard Orbelle can save." and so on.
QString message(ClipIntentError error);
// The case's name, upper camel case, as the bus service names its error: "EmptyClipboard".
QString errorName(ClipIntentError error);
