#pragma once

#include <QString>
#include <QUuid>

#include <optional>

#include "App/Intents/ClipIntentError.h"

class ClipboardHistoryStore;
struct ClipCaptureContext;

// "Save Text": stores a given text as a copy made in the app that asked for it (by default the
// "Command Line", with no source app identifier), optionally filed into a pinboard.
struct SaveTextIntent
{
    static QString title() { return QStringLiteral("Save Text"); }

    QString text;
    std::optional<QUuid> pinboard = {};
    // The app the item names as its source.
    std::optional<QString> sourceBundleID = {};
    QString sourceAppName = QStringLiteral("Command Line");

    // None on success. The text goes through the capture rules a copy goes through, with the
    // store's secret setting and the clipboard's size limits: emptyText when nothing is left once
    // trimmed, textNotSaved when a rule skips it (a secret while secrets are skipped, too long).
    // Content the store holds already is refreshed, not added again. The text is stored as given,
    // untrimmed. Main thread.
    std::optional<ClipIntentError> perform(ClipboardHistoryStore &store, const ClipCaptureContext &context) const;
};
