#include "App/Platform/Pasteboard.h"

#include <QSet>

#include "Kit/Model/ClipboardItem.h"

namespace {

// Targets that X clients answer for the selection mechanism itself, not content, and the alias
// that Qt adds to the formats of any image (it is no target of the owner's).
bool isBookkeepingTarget(const QString &name)
{
    static const QSet<QString> names{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                     QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                     QStringLiteral("application/x-qt-image")};
    return names.contains(name);
}

// The lines of a URI list (RFC 2483): CR LF or LF separated, "#" starts a comment line.
QList<QByteArray> uriListLines(const QByteArray &list)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith('#'))
            lines.append(uri);
    }
    return lines;
}

} // namespace

QList<QUrl> PasteboardSource::fileURLs() const
{
    QList<QUrl> urls;
    for (const QByteArray &line : uriListLines(data(PasteboardType::fileURL))) {
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

QString PasteboardSource::contentHash(ClipboardItemKind kind, const QString &type) const
{
    // Text is hashed as the characters it stands for, so bytes that are no valid UTF-8 hash as
    // the text they decode to.
    if (type == PasteboardType::string || type == PasteboardType::stringUtf8)
        return ClipboardItem::makeContentHash(kind, QString::fromUtf8(data(type)).toUtf8());
    return ClipboardItem::makeContentHash(kind, data(type));
}

PasteboardItem Pasteboard::mergedItem(const QList<PasteboardItem> &items)
{
    PasteboardItem merged;
    QByteArray uriList;
    bool hasUriList = false;
    for (const PasteboardItem &item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            const QString &type = it.key();
            if (type == PasteboardType::fileURL) {
                hasUriList = true;
                for (const QByteArray &line : uriListLines(it.value()))
                    uriList += line + "\r\n";
            } else if (type == PasteboardType::string || type == PasteboardType::stringUtf8) {
                auto existing = merged.find(type);
                if (existing == merged.end())
                    merged.insert(type, it.value());
                else
                    existing.value() += '\n' + it.value();
            } else if (!merged.contains(type)) {
                merged.insert(type, it.value());
            }
        }
    }
    if (hasUriList)
        merged.insert(PasteboardType::fileURL, uriList);
    return merged;
}

QByteArray Pasteboard::fileURLEntry(const QString &path)
{
    return QUrl::fromLocalFile(path).toEncoded();
}

QStringList PasteboardSource::normalizedTypes(const QStringList &offered,
                                        const std::function<QByteArray(const QString &)> &read)
{
    QStringList types;
    types.reserve(offered.size() + 1);
    bool concealedByHint = false;
    for (const QString &name : offered) {
        if (name.isEmpty() || isBookkeepingTarget(name))
            continue;
        const QString type = name == PasteboardType::stringUtf8 ? PasteboardType::string : name;
        if (!types.contains(type))
            types.append(type);
        if (type == PasteboardType::kdePasswordManagerHint && !concealedByHint)
            concealedByHint = read(type).trimmed() == "secret";
    }
    if (concealedByHint && !types.contains(PasteboardType::concealed))
        types.append(PasteboardType::concealed);
    return types;
}
