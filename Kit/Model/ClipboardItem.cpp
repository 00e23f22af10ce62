#include "Kit/Model/ClipboardItem.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <utility>

#include "Kit/Model/JsonRecordReader.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Support/Json.h"
#include "Kit/Support/Text.h"

namespace {

constexpr qsizetype kTitleGraphemeLimit = 200;

// The last component of a path, as the file's name is shown: trailing slashes don't count,
// and the root stays "/".
QString lastPathComponent(const QString &path)
{
    if (path.isEmpty())
        return {};
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    if (end == 1 && path.at(0) == u'/')
        return QStringLiteral("/");
    const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
    return path.mid(start, end - start);
}

// The first line of the text that is not blank, trimmed of blanks and tabs and cut to the title
// length. Lines are visited as views, so a possibly very long text is never split whole.
QString firstLineTitle(const QString &text)
{
    QString title;
    Text::forEachLine(text, [&](QStringView line) {
        if (line.isEmpty())
            return true;
        const QString piece = Text::trimmedWhitespace(line.toString());
        if (piece.isEmpty())
            return true;
        title = Text::leftGraphemes(piece, kTitleGraphemeLimit);
        return false;
    });
    return title;
}

Json::Value stringArray(const QStringList &strings)
{
    Json::Value array = Json::Value::array();
    for (const QString &string : strings)
        array.push_back(Json::toStd(string));
    return array;
}

} // namespace

ClipboardItem::ClipboardItem(QUuid id,
                             ClipboardItemKind kind,
                             std::optional<QString> text,
                             std::optional<QByteArray> rtfData,
                             std::optional<QStringList> filePaths,
                             std::optional<QString> imageFileName,
                             std::optional<qint64> imagePixelWidth,
                             std::optional<qint64> imagePixelHeight,
                             std::optional<QString> sourceBundleID,
                             std::optional<QString> sourceAppName,
                             QDateTime createdAt,
                             std::optional<QDateTime> lastUsedAt,
                             std::optional<QUuid> pinboardID,
                             std::optional<QString> customTitle,
                             bool isManual,
                             QString contentHash,
                             bool isConcealed,
                             std::optional<QString> recognizedText)
    : kind(kind),
      text(std::move(text)),
      rtfData(std::move(rtfData)),
      filePaths(std::move(filePaths)),
      imageFileName(std::move(imageFileName)),
      imagePixelWidth(imagePixelWidth),
      imagePixelHeight(imagePixelHeight),
      sourceBundleID(std::move(sourceBundleID)),
      sourceAppName(std::move(sourceAppName)),
      createdAt(createdAt),
      lastUsedAt(lastUsedAt ? std::move(*lastUsedAt) : createdAt),
      pinboardID(pinboardID),
      customTitle(std::move(customTitle)),
      isManual(isManual),
      contentHash(std::move(contentHash)),
      isConcealed(isConcealed),
      recognizedText(std::move(recognizedText)),
      m_id(id)
{
}

QString ClipboardItem::displayTitle() const
{
    if (customTitle) {
        QString trimmed = Text::trimmedWhitespaceAndNewlines(*customTitle);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return fallbackTitle();
}

QString ClipboardItem::fallbackTitle() const
{
    switch (kind) {
    case ClipboardItemKind::file: {
        if (!filePaths || filePaths->isEmpty())
            return QStringLiteral("File");
        const QString first = lastPathComponent(filePaths->first());
        if (filePaths->size() == 1)
            return first;
        return first + u" +" + QString::number(filePaths->size() - 1);
    }
    case ClipboardItemKind::image:
        if (imagePixelWidth && imagePixelHeight)
            return u"Image " + QString::number(*imagePixelWidth) + u'\u00D7'
                + QString::number(*imagePixelHeight);
        return QStringLiteral("Image");
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
    case ClipboardItemKind::url:
    case ClipboardItemKind::color:
        break;
    }
    return text ? firstLineTitle(*text) : QString();
}

// The number of lines, empty ones included: one more than the number of breaks. Counted without
// building the lines.
qsizetype ClipboardItem::lineCount() const
{
    if (!text)
        return 0;
    qsizetype count = 0;
    Text::forEachLine(*text, [&count](QStringView) {
        ++count;
        return true;
    });
    return count;
}

QString ClipboardItem::searchText() const
{
    QStringList parts;
    if (customTitle)
        parts.append(*customTitle);
    if (text)
        parts.append(*text);
    if (sourceAppName)
        parts.append(*sourceAppName);
    if (filePaths)
        parts.append(filePaths->join(u' '));
    if (recognizedText)
        parts.append(*recognizedText);
    return parts.join(u' ');
}

QString ClipboardItem::makeContentHash(ClipboardItemKind kind, const QByteArray &content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(rawValue(kind).toUtf8());
    hash.addData(content);   // a view: the content itself is never copied
    return QString::fromLatin1(hash.result().toHex());
}

nlohmann::ordered_json ClipboardItem::toJson() const
{
    // Keys in the record's field order, "isPinned" last; absent optionals are left out.
    Json::Value object = Json::Value::object();
    object["id"] = Json::encodeUuid(m_id);
    object["kind"] = Json::toStd(rawValue(kind));
    if (text)
        object["text"] = Json::toStd(*text);
    if (rtfData)
        object["rtfData"] = Json::encodeData(*rtfData);
    if (filePaths)
        object["filePaths"] = stringArray(*filePaths);
    if (imageFileName)
        object["imageFileName"] = Json::toStd(*imageFileName);
    if (imagePixelWidth)
        object["imagePixelWidth"] = *imagePixelWidth;
    if (imagePixelHeight)
        object["imagePixelHeight"] = *imagePixelHeight;
    if (sourceBundleID)
        object["sourceBundleID"] = Json::toStd(*sourceBundleID);
    if (sourceAppName)
        object["sourceAppName"] = Json::toStd(*sourceAppName);
    object["createdAt"] = Json::encodeDate(createdAt);
    object["lastUsedAt"] = Json::encodeDate(lastUsedAt);
    if (pinboardID)
        object["pinboardID"] = Json::encodeUuid(*pinboardID);
    if (customTitle)
        object["customTitle"] = Json::toStd(*customTitle);
    object["isManual"] = isManual;
    object["contentHash"] = Json::toStd(contentHash);
    if (isConcealed)
        object["isConcealed"] = true;
    if (recognizedText)
        object["recognizedText"] = Json::toStd(*recognizedText);
    // Written for readers that predate boards; never read back when "pinboardID" is there.
    object["isPinned"] = isPinned();
    return object;
}

Result<ClipboardItem, QString> ClipboardItem::fromJson(const nlohmann::ordered_json &object)
{
    using Presence = JsonRecordReader::Presence;
    JsonRecordReader reader(object);
    auto id = reader.uuid("id", Presence::required);
    auto kind = reader.rawValueOf<ClipboardItemKind>("kind", Presence::required);
    auto text = reader.string("text");
    auto rtfData = reader.data("rtfData");
    auto filePaths = reader.stringList("filePaths");
    auto imageFileName = reader.string("imageFileName");
    auto imagePixelWidth = reader.integer("imagePixelWidth");
    auto imagePixelHeight = reader.integer("imagePixelHeight");
    auto sourceBundleID = reader.string("sourceBundleID");
    auto sourceAppName = reader.string("sourceAppName");
    auto createdAt = reader.date("createdAt", Presence::required);
    auto lastUsedAt = reader.date("lastUsedAt");
    auto pinboardID = reader.uuid("pinboardID");
    auto customTitle = reader.string("customTitle");
    auto isManual = reader.boolean("isManual");
    auto contentHash = reader.string("contentHash", Presence::required);
    auto isConcealed = reader.boolean("isConcealed");
    auto recognizedText = reader.string("recognizedText");
    // Files from before boards existed mark favourites with "isPinned" alone.
    if (!pinboardID && reader.boolean("isPinned").value_or(false))
        pinboardID = Pinboard::favoritesID();
    if (reader.failed())
        return Result<ClipboardItem, QString>::failure(reader.error());

    return ClipboardItem(*id, *kind, std::move(text), std::move(rtfData), std::move(filePaths),
                         std::move(imageFileName), imagePixelWidth, imagePixelHeight,
                         std::move(sourceBundleID), std::move(sourceAppName), *createdAt,
                         std::move(lastUsedAt), pinboardID, std::move(customTitle),
                         isManual.value_or(false), std::move(*contentHash),
                         isConcealed.value_or(false), std::move(recognizedText));
}
