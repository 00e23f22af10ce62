/*
 * Generates a clipboard history from an index: text and kind follow the index modulo 5, the app
 * follows it modulo 20. sampleText and sampleKind must keep their cases in step, or a text gets
 * the wrong kind. The ids are random, so they differ between runs.
 */
#include "bench/support/SampleHistory.h"

#include <QUuid>

#include "App/Clipboard/ClipboardHistoryStore.h"

QString sampleText(int index)
{
    switch (index % 5) {
    case 0: return QStringLiteral("Meeting notes %1: review the clipboard history design and ship it").arg(index);
    case 1: return QStringLiteral("https://example.org/articles/%1?ref=palette&page=%2").arg(index).arg(index % 17);
    case 2: return QStringLiteral("for (int k = 0; k < %1; ++k) { total += values[k] * weight; }").arg(index);
    // The unsigned product wraps at 32 bits, and the remainder fits six zero-padded hex digits:
    // index 3 gives "#a66ded".
    case 3: return QStringLiteral("#%1").arg(index * 2654435761u % 0xFFFFFF, 6, 16, QLatin1Char('0'));
    default: return QStringLiteral("order-%1-Ünïcode-Straße-%2").arg(index).arg(index * 7);
    }
}

ClipboardItemKind sampleKind(int index)
{
    switch (index % 5) {
    case 1: return ClipboardItemKind::url;
    case 2: return ClipboardItemKind::code;
    case 3: return ClipboardItemKind::color;
    default: return ClipboardItemKind::text;
    }
}

ClipboardItem sampleItem(int index, const QDateTime &used, const QString &bundlePrefix)
{
    const QString text = sampleText(index);
    return ClipboardItem(QUuid::createUuid(), sampleKind(index), text, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, bundlePrefix + QString::number(index % 20),
                         QStringLiteral("App %1").arg(index % 20), used, used, std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

void fillSampleHistory(ClipboardHistoryStore &store, int count, const QDateTime &now)
{
    store.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
        // Appended newest first: item 0 is used at `now`, item 2 is 2074 s earlier. The 64-bit
        // product keeps large counts from overflowing.
        for (int i = 0; i < count; ++i)
            items.append(sampleItem(i, now.addSecs(-qint64(i) * 1037)));
    });
}
