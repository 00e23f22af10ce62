#include "App/Intents/SaveTextIntent.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Intents/ClipCaptureContext.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/PasteboardContent.h"
#include "App/Platform/Scheduler.h"
#include "Kit/Support/Text.h"

std::optional<ClipIntentError> SaveTextIntent::perform(ClipboardHistoryStore &store,
                                                       const ClipCaptureContext &context) const
{
    if (Text::trimmedWhitespaceAndNewlines(text).isEmpty())
        return ClipIntentError::emptyText;

    // Read as a copy of the text would be read, so that the same rules and limits apply; the
    // capture's kind comes from the classifier and its hash is the one a copy of the text has.
    PasteboardContent offered;
    offered.setTypes({PasteboardType::string});
    offered.setData(PasteboardType::string, text.toUtf8());
    const ClipboardCaptureOutcome outcome = ClipboardCapture::read(
        offered, std::nullopt, context.settings->skipSecrets.value(), {}, ClipboardCaptureLimits{});
    if (!outcome.isCaptured())
        return ClipIntentError::textNotSaved;
    const ClipboardCapture &capture = outcome.capture();

    store.ingest(capture, sourceBundleID, sourceAppName, context.scheduler->now());
    if (pinboard) {
        for (const ClipboardItem &item : store.items()) {
            if (item.contentHash() == capture.contentHash) {
                store.setPinboard(*pinboard, item.id());
                break;
            }
        }
    }
    return std::nullopt;
}
