#pragma once

#include <QString>
#include <QUuid>

#include "App/Intents/ClipIntentError.h"
#include "Kit/Support/Result.h"

class ClipboardHistoryStore;

// "Copy Clip": puts a history item back on the clipboard (with its rich text) and marks it used.
struct CopyClipIntent
{
    static QString title() { return QStringLiteral("Copy Clip"); }

    QUuid clip;

    // The item's text as the value: empty for an image, and for a concealed item, whose content
    // never leaves through this door (it is copied all the same). clipGone when no item has the
    // identity (the clipboard is untouched) or the write failed. Main thread.
    Result<QString, ClipIntentError> perform(ClipboardHistoryStore &store) const;
};
