/*
 * Finds the clip by identity, has the store write it to the pasteboard, and only then decides
 * which text the caller gets.
 */
#include "App/Intents/CopyClipIntent.h"

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"

Result<QString, ClipIntentError> CopyClipIntent::perform(ClipboardHistoryStore &store) const
{
    const QList<ClipboardItem> items = store.items();
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [this](const ClipboardItem &item) { return item.id() == clip; });
    if (found == items.cend())
        return Result<QString, ClipIntentError>::failure(ClipIntentError::clipGone);
    const ClipboardItem item = *found;
    if (!store.copyToPasteboard(item, false))
        return Result<QString, ClipIntentError>::failure(ClipIntentError::clipGone);
    // The copy is already done here, so an image or a concealed item still counts as a success.
    if (item.kind() == ClipboardItemKind::image || item.isConcealed())
        return QString();
    return item.text().value_or(QString());
}
