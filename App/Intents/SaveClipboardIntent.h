#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include "App/Intents/ClipIntentError.h"
#include "Kit/Support/Result.h"

class ClipboardHistoryStore;
struct ClipCaptureContext;

// "Save Clipboard": stores what is on the clipboard now as a copy from the app in front, optionally
// filed into a pinboard.
struct SaveClipboardIntent
{
    static QString title() { return QStringLiteral("Save Clipboard"); }
    // The answer when the content was saved.
    static QString savedDialog() { return QStringLiteral("Saved to Orbelle."); }

    std::optional<QUuid> pinboard = {};

    using Done = std::function<void(const Result<QString, ClipIntentError> &)>;

    // Reads the clipboard (as already read ahead: no waiting on its owner) under the capture rules
    // with the store's secret setting and the clipboard's limits, without the ignored-app rule;
    // any skip is emptyClipboard. A kept capture is ingested as a copy from the app in front, its
    // image text recognised and, with a pinboard, filed there. `done` gets savedDialog() or the
    // error, once: at once, except for a new image, whose item the store adds only once its file is
    // written; the answer waits for that item (emptyClipboard when the image could not be stored).
    // Not called when the store is destroyed first. Main thread.
    void perform(ClipboardHistoryStore &store, const ClipCaptureContext &context, Done done) const;
};
