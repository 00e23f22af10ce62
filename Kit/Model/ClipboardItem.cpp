/*
 * Builds a clipboard entry from its parts, derives what is shown and searched from them, and
 * carries the entry to JSON and back. All fields sit in one shared block that the constructor
 * fills; everything after that here only reads it, so titles, line counts and search text are
 * worked out anew on each call and never stored. Decoding ends in the same constructor as any
 * other creation, so its defaults apply to loaded entries too. The content hash is stored as
 * handed in: whoever changes the content has to supply a matching hash as well.
 */
#include "Kit/Model/ClipboardItem.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <utility>

#include "Kit/Model/JsonRecordReader.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Support/Json.h"
#include "Kit/Support/Text.h"

namespace {

// Applies only to titles taken from an item's text. Custom titles and file names are not cut.
constexpr qsizetype kTitleGraphemeLimit = 200;

// The last component of a path, as the file's name is shown: trailing slashes don't count,
// and the root stays "/".
QString lastPathComponent(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Marks the position just past the name. For "/a/b//" it moves from 6 back to 4, and the
    // result is "b". Stopping at 1 keeps the index in range when the path is nothing but slashes.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    if (end == 1 && path.at(0) == u'/')
        return QStringLiteral("/");
    // Searching back from end - 1 passes over the trailing slashes. Without any slash lastIndexOf
    // gives -1, so start is 0 and the whole name is returned.
    const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
    return path.mid(start, end - start);
}

// The first line of the text that is not blank, trimmed of blanks and tabs and cut to the title
// length. Lines are visited as views, so a possibly very long text is never split whole.
QString firstLineTitle(const QString &text)
{
    QString title;
    Text::forEachLine(text, [&](QStringView line) {
        // Returning true asks for the next line, false ends the walk. This early test spares empty
        // lines the copy that toString makes.
        if (line.isEmpty())
            return true;
        const QString piece = Text::trimmedWhitespace(line.toString());
        if (piece.isEmpty())
            return true;
        // Cut after trimming, so that indentation does not use up the limit.
        title = Text::leftGraphemes(piece, kTitleGraphemeLimit);
        return false;
    });
    // Still empty when every line was blank.
    return title;
}

// Starts from an explicit array, because a default JSON value is null and an empty list has to
// come out as [].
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
    : d(new Data)
{
    d->id = id;
    d->kind = kind;
    d->text = std::move(text);
    d->rtfData = std::move(rtfData);
    d->filePaths = std::move(filePaths);
    d->imageFileName = std::move(imageFileName);
    d->imagePixelWidth = imagePixelWidth;
    d->imagePixelHeight = imagePixelHeight;
    d->sourceBundleID = std::move(sourceBundleID);
    d->sourceAppName = std::move(sourceAppName);
    // Has to run before createdAt is moved from on the next line. An item without a last use
    // counts as last used when it was created.
    d->lastUsedAt = lastUsedAt ? std::move(*lastUsedAt) : createdAt;
    d->createdAt = std::move(createdAt);
    d->pinboardID = pinboardID;
    d->customTitle = std::move(customTitle);
    d->isManual = isManual;
    d->contentHash = std::move(contentHash);
    d->isConcealed = isConcealed;
    d->recognizedText = std::move(recognizedText);
}

bool operator==(const ClipboardItem &a, const ClipboardItem &b)
{
    // Compares the block pointers, not the contents.
    if (a.d == b.d)
        return true;
    const ClipboardItem::Data &x = *a.d;
    const ClipboardItem::Data &y = *b.d;
    // A field added to Data must be added here too, or items differing only in it compare equal.
    // An absent optional and a present but empty one are different: no text is not the same as "".
    return x.id == y.id && x.kind == y.kind && x.text == y.text && x.rtfData == y.rtfData
        && x.filePaths == y.filePaths && x.imageFileName == y.imageFileName
        && x.imagePixelWidth == y.imagePixelWidth && x.imagePixelHeight == y.imagePixelHeight
        && x.sourceBundleID == y.sourceBundleID && x.sourceAppName == y.sourceAppName
        && x.createdAt == y.createdAt && x.lastUsedAt == y.lastUsedAt
        && x.pinboardID == y.pinboardID && x.customTitle == y.customTitle
        && x.isManual == y.isManual && x.contentHash == y.contentHash
        && x.isConcealed == y.isConcealed && x.recognizedText == y.recognizedText;
}

// A custom title of nothing but whitespace counts as none. Trimming affects only the returned
// string, not the stored title.
QString ClipboardItem::displayTitle() const
{
    if (d->customTitle) {
        QString trimmed = Text::trimmedWhitespaceAndNewlines(*d->customTitle);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return fallbackTitle();
}

QString ClipboardItem::fallbackTitle() const
{
    switch (d->kind) {
    case ClipboardItemKind::file: {
        // Also guards the first() call below, which needs a non-empty list.
        if (!d->filePaths || d->filePaths->isEmpty())
            return QStringLiteral("File");
        const QString first = lastPathComponent(d->filePaths->first());
        if (d->filePaths->size() == 1)
            return first;
        // Three paths starting with "/tmp/a.txt" give "a.txt +2".
        return first + u" +" + QString::number(d->filePaths->size() - 1);
    }
    case ClipboardItemKind::image:
        // The size is shown only when both sides are known, as in "Image 640×480".
        if (d->imagePixelWidth && d->imagePixelHeight)
            return u"Image " + QString::number(*d->imagePixelWidth) + u'\u00D7'
                + QString::number(*d->imagePixelHeight);
        return QStringLiteral("Image");
    // Listed one by one without a default, so a compiler that checks switches over enums can point
    // out a newly added kind.
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
    case ClipboardItemKind::url:
    case ClipboardItemKind::color:
        break;
    }
    return d->text ? firstLineTitle(*d->text) : QString();
}

// The number of lines, empty ones included: one more than the number of breaks. Counted without
// building the lines.
qsizetype ClipboardItem::lineCount() const
{
    // Absent text has no lines at all; the rule of one more than the breaks holds only for text
    // that is present.
    if (!d->text)
        return 0;
    qsizetype count = 0;
    Text::forEachLine(*d->text, [&count](QStringView) {
        ++count;
        return true;
    });
    return count;
}

// Absent fields add neither text nor a separator. Paths go in whole, so folder names can be found
// as well as file names.
QString ClipboardItem::searchText() const
{
    QStringList parts;
    if (d->customTitle)
        parts.append(*d->customTitle);
    if (d->text)
        parts.append(*d->text);
    if (d->sourceAppName)
        parts.append(*d->sourceAppName);
    if (d->filePaths)
        parts.append(d->filePaths->join(u' '));
    if (d->recognizedText)
        parts.append(*d->recognizedText);
    return parts.join(u' ');
}

// The kind goes in first, so the same bytes under two kinds give different hashes. Changing the
// raw values or this order would stop new hashes from matching those already saved.
QString ClipboardItem::makeContentHash(ClipboardItemKind kind, const QByteArray &content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(rawValue(kind).toUtf8());
    hash.addData(content);   // a view: the content itself is never copied
    return QString::fromLatin1(hash.result().toHex());
}

// An ordered_json keeps insertion order, so moving a statement moves its key in the output. The
// header promises the same bytes from writeJson, so the two have to change together.
nlohmann::ordered_json ClipboardItem::toJson() const
{
    // Keys in the record's field order, "isPinned" last; absent optionals are left out.
    Json::Value object = Json::Value::object();
    object["id"] = Json::encodeUuid(d->id);
    object["kind"] = Json::toStd(rawValue(d->kind));
    if (d->text)
        object["text"] = Json::toStd(*d->text);
    if (d->rtfData)
        object["rtfData"] = Json::encodeData(*d->rtfData);
    if (d->filePaths)
        object["filePaths"] = stringArray(*d->filePaths);
    if (d->imageFileName)
        object["imageFileName"] = Json::toStd(*d->imageFileName);
    if (d->imagePixelWidth)
        object["imagePixelWidth"] = *d->imagePixelWidth;
    if (d->imagePixelHeight)
        object["imagePixelHeight"] = *d->imagePixelHeight;
    if (d->sourceBundleID)
        object["sourceBundleID"] = Json::toStd(*d->sourceBundleID);
    if (d->sourceAppName)
        object["sourceAppName"] = Json::toStd(*d->sourceAppName);
    object["createdAt"] = Json::encodeDate(d->createdAt);
    // Written unconditionally, since the constructor always fills it, although fromJson accepts
    // records without it.
    object["lastUsedAt"] = Json::encodeDate(d->lastUsedAt);
    if (d->pinboardID)
        object["pinboardID"] = Json::encodeUuid(*d->pinboardID);
    if (d->customTitle)
        object["customTitle"] = Json::toStd(*d->customTitle);
    object["isManual"] = d->isManual;
    object["contentHash"] = Json::toStd(d->contentHash);
    // Written only when true; fromJson reads a missing key as false.
    if (d->isConcealed)
        object["isConcealed"] = true;
    if (d->recognizedText)
        object["recognizedText"] = Json::toStd(*d->recognizedText);
    // Written for readers that predate boards; never read back when "pinboardID" is there.
    object["isPinned"] = isPinned();
    return object;
}

Result<ClipboardItem, QString> ClipboardItem::fromJson(const nlohmann::ordered_json &object)
{
    using Presence = JsonRecordReader::Presence;
    // The reads below run without a check in between; the reader holds any error until failed() is
    // asked at the end.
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
    // Must stay after the last read and ahead of the constructor call, which dereferences the
    // required id, kind, createdAt and contentHash unchecked.
    if (reader.failed())
        return Result<ClipboardItem, QString>::failure(reader.error());

    // The stored hash is taken over, not computed again. A missing lastUsedAt is passed on empty
    // and becomes createdAt in the constructor.
    return ClipboardItem(*id, *kind, std::move(text), std::move(rtfData), std::move(filePaths),
                         std::move(imageFileName), imagePixelWidth, imagePixelHeight,
                         std::move(sourceBundleID), std::move(sourceAppName), *createdAt,
                         std::move(lastUsedAt), pinboardID, std::move(customTitle),
                         isManual.value_or(false), std::move(*contentHash),
                         isConcealed.value_or(false), std::move(recognizedText));
}
