/*
 * Reads the pasteboard through the capture rules, hands the result to the store and answers
 * through a callback. The item is then looked up by its content hash, because ingest's result is
 * not used here. If it is there, it is finished and answered at once. If it is missing and the
 * capture is an image, a helper object waits for the store's imageCaptureFinished signal and does
 * the same steps then.
 */
#include "App/Intents/SaveClipboardIntent.h"

#include <QObject>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Intents/ClipCaptureContext.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Pasteboard.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/Workspace.h"

namespace {

using Outcome = Result<QString, ClipIntentError>;

// Returns a copy, so the item stays usable while finish() changes the store. None when no item has
// this hash.
std::optional<ClipboardItem> itemWithContent(const ClipboardHistoryStore &store, const QString &hash)
{
    for (const ClipboardItem &item : store.items()) {
        if (item.contentHash() == hash)
            return item;
    }
    return std::nullopt;
}

void finish(ClipboardHistoryStore &store, ImageTextRecognizer *recognizer, const ClipboardItem &item,
            const std::optional<QUuid> &pinboard)
{
    if (recognizer)
        recognizer->recognizeIfNeeded(item);
    if (pinboard)
        store.setPinboard(*pinboard, item.id());
}

} // namespace

void SaveClipboardIntent::perform(ClipboardHistoryStore &store, const ClipCaptureContext &context, Done done) const
{
    Pasteboard *pasteboard = context.pasteboard;
    if (!pasteboard) {
        done(Outcome::failure(ClipIntentError::emptyClipboard));
        return;
    }
    // The ignored list is handed over, but the app identifier passed to read() is nullopt, so
    // there is no app to match against it.
    const QStringList ignored = context.settings->ignoredBundleIDs.value();
    const ClipboardCaptureOutcome outcome =
        ClipboardCapture::read(*pasteboard, std::nullopt, context.settings->skipSecrets.value(),
                               QSet<QString>(ignored.cbegin(), ignored.cend()), ClipboardCaptureLimits{});
    if (!outcome.isCaptured()) {
        done(Outcome::failure(ClipIntentError::emptyClipboard));
        return;
    }
    const ClipboardCapture &capture = outcome.capture();
    std::optional<RunningApplication> front;
    if (context.workspace)
        front = context.workspace->frontmostApplication();
    // Turns an empty string into none, so an app without an identifier or name is recorded as
    // having none.
    const auto nonEmpty = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    store.ingest(capture, front ? nonEmpty(front->bundleIdentifier) : std::nullopt,
                 front ? nonEmpty(front->localizedName) : std::nullopt, context.scheduler->now());

    // Also the path of an image the store holds already: its item is found without waiting for a
    // file.
    if (const std::optional<ClipboardItem> item = itemWithContent(store, capture.contentHash)) {
        finish(store, context.recognizer, *item, pinboard);
        done(savedDialog());
        return;
    }
    if (capture.kind != ClipboardItemKind::image) {
        done(savedDialog());   // stored and already gone again (the item cap): still saved
        return;
    }

    // A new image: its item appears once the save queue has written the file.
    auto *waiter = new QObject(&store);
    // Copied because `capture` refers into the local `outcome`, which is gone when the signal
    // arrives. The link's hash is worked out now for the same reason.
    const QString hash = capture.contentHash;
    const std::optional<QString> linkHash =
        capture.linkText ? std::optional<QString>(ClipboardCapture::fromText(*capture.linkText).contentHash)
                         : std::nullopt;
    // The waiter is a child of the store, so it goes with the store and `done` is then not called.
    QObject::connect(&store, &ClipboardHistoryStore::imageCaptureFinished, waiter,
                     [&store, recognizer = context.recognizer, waiter, hash, linkHash, pinboard = pinboard,
                      done = std::move(done)](
                         const QString &finishedHash, bool stored) {
                         // The signal reports every finished image, so those of other captures are
                         // passed over.
                         if (finishedHash != hash)
                             return;
                         // Answered once: the waiter goes, and its connection with it.
                         QObject::disconnect(&store, nullptr, waiter, nullptr);
                         // Deleted later, not here, because this code runs from the waiter's own
                         // connection.
                         waiter->deleteLater();
                         // No picture after all: the link that came with it was kept instead.
                         const std::optional<ClipboardItem> item = itemWithContent(
                             store, stored || !linkHash ? hash : *linkHash);
                         if (!item) {
                             // No item although the image was stored means it has left the list
                             // again, which still counts as saved.
                             done(stored ? Outcome(savedDialog())
                                         : Outcome::failure(ClipIntentError::emptyClipboard));
                             return;
                         }
                         finish(store, recognizer, *item, pinboard);
                         done(savedDialog());
                     });
}
