/*
 * Walks the query's candidates in their order and gathers texts until there are enough.
 */
#include "App/Intents/GetRecentClipsIntent.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Intents/ClipQuery.h"

QStringList GetRecentClipsIntent::perform(const ClipboardHistoryStore &store) const
{
    QStringList texts;
    if (count <= 0)
        return texts;
    for (const ClipboardItem &item : ClipQuery(store).candidates()) {
        if (item.isManual() || item.kind() == ClipboardItemKind::image)
            continue;
        texts.append(item.text().value_or(QString()));
        // Skipped items do not count: with a count of 2, a leading image costs nothing.
        if (texts.size() == count)
            break;
    }
    return texts;
}
