/*
 * Builds the bytes for each pasteboard type from one or several items. A single item goes through
 * itemFor, which chooses the types by kind and is the one way to rich text, a link or an image.
 * Several go through itemForSeveral, which merges paths into one uriList or falls back to
 * combinedText.
 */
#include "App/Clipboard/ClipboardWriteBack.h"

#include <algorithm>

#include "Kit/Support/Text.h"

namespace ClipboardWriteBack {

namespace {

PasteboardItem markedItem()
{
    return PasteboardItem{{PasteboardType::orbelleInternal, QByteArray()}};
}

// Each entry ends with CRLF, the last one too, as lines of a URI list do.
QByteArray uriList(const QStringList &paths)
{
    QByteArray list;
    for (const QString &path : paths)
        list += Pasteboard::fileURLEntry(path) + "\r\n";
    return list;
}

} // namespace

std::optional<QString> combinedText(const QList<ClipboardItem> &items)
{
    QStringList parts;
    for (const ClipboardItem &item : items) {
        QString part;
        if (item.kind() == ClipboardItemKind::image)
            continue;
        if (item.kind() == ClipboardItemKind::file)
            part = item.filePaths().value_or(QStringList()).join(u'\n');
        else
            part = item.text().value_or(QString());
        // Dropping empty parts avoids blank lines: "a", "" and "b" give "a\nb". A part of spaces
        // alone is not empty and stays.
        if (!part.isEmpty())
            parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u'\n');
}

QStringList filesHandedOut(const ClipboardItem &item, bool plainText)
{
    // itemFor takes its paths from here too, so the files held and the files written follow one
    // rule.
    if (plainText || item.kind() != ClipboardItemKind::file)
        return {};
    return item.filePaths().value_or(QStringList());
}

PasteboardItem itemFor(const ClipboardItem &item, bool plainText, const QByteArray &imageBytes)
{
    PasteboardItem written = markedItem();
    const QString text = item.text().value_or(QString());
    switch (item.kind()) {
    case ClipboardItemKind::image:
        // The file's PNG as it is; other encodings are the pasteboard's to offer later.
        written.insert(PasteboardType::png, imageBytes);
        return written;
    case ClipboardItemKind::file:
        // In plain text, or without paths, a file item is written as its text() string, even an
        // empty one.
        if (const QStringList paths = filesHandedOut(item, plainText); !paths.isEmpty()) {
            written.insert(PasteboardType::fileURL, uriList(paths));
            return written;
        }
        written.insert(PasteboardType::string, text.toUtf8());
        return written;
    case ClipboardItemKind::url:
        written.insert(PasteboardType::string, text.toUtf8());
        if (!plainText) {
            if (item.rtfData())
                written.insert(PasteboardType::rtf, *item.rtfData());
            // The string above keeps the text exactly; only the link loses surrounding spaces and
            // line feeds.
            written.insert(PasteboardType::url, Text::trimmedWhitespaceAndNewlines(text).toUtf8());
        }
        return written;
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
    case ClipboardItemKind::color:
        break;
    }
    written.insert(PasteboardType::string, text.toUtf8());
    if (!plainText && item.rtfData())
        written.insert(PasteboardType::rtf, *item.rtfData());
    return written;
}

std::optional<PasteboardItem> itemForSeveral(const QList<ClipboardItem> &items)
{
    // all_of holds for an empty list, so that case is excluded here and ends in combinedText,
    // which returns none.
    const bool allFiles = !items.isEmpty()
        && std::all_of(items.cbegin(), items.cend(), [](const ClipboardItem &item) {
               return item.kind() == ClipboardItemKind::file;
           });
    if (allFiles) {
        QStringList paths;
        for (const ClipboardItem &item : items)
            paths += item.filePaths().value_or(QStringList());
        // Without this an item with an empty file list would be written.
        if (paths.isEmpty())
            return std::nullopt;
        PasteboardItem written = markedItem();
        written.insert(PasteboardType::fileURL, uriList(paths));
        return written;
    }
    // In a mixed list files become lines of text: a file item with two paths and a text "x" give
    // three lines.
    const std::optional<QString> text = combinedText(items);
    if (!text)
        return std::nullopt;
    PasteboardItem written = markedItem();
    written.insert(PasteboardType::string, text->toUtf8());
    return written;
}

} // namespace ClipboardWriteBack
