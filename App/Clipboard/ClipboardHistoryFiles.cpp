#include "App/Clipboard/ClipboardHistoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <malloc.h>

#include "Kit/Support/Json.h"
#include "Kit/Support/JsonStreamWriter.h"
#include "Kit/Support/PrivateFiles.h"

namespace ClipboardHistoryFiles {

namespace {

template <typename Record>
QByteArray encodeArray(const QList<Record> &records)
{
    Json::Value array = Json::Value::array();
    array.get_ref<Json::Value::array_t &>().reserve(size_t(records.size()));
    for (const Record &record : records)
        array.push_back(record.toJson());
    return Json::write(array);
}

template <typename Record>
Result<QList<Record>, QString> decodeArray(const QByteArray &data, const char *what)
{
    using R = Result<QList<Record>, QString>;
    auto parsed = Json::parse(data);
    if (!parsed)
        return R::failure(QStringLiteral("invalid JSON: ") + parsed.error());
    if (!parsed->is_array())
        return R::failure(QStringLiteral("not a JSON array"));
    QList<Record> records;
    records.reserve(qsizetype(parsed->size()));
    qsizetype index = 0;
    for (const Json::Value &element : *parsed) {
        auto record = Record::fromJson(element);
        if (!record) {
            return R::failure(QStringLiteral("%1 %2: %3")
                                  .arg(QLatin1String(what)).arg(index).arg(record.error()));
        }
        records.append(std::move(record).value());
        ++index;
    }
    return records;
}

template <typename Record>
Result<QList<Record>, ReadError> readArray(const QString &path,
                                           Result<QList<Record>, QString> (*decode)(const QByteArray &))
{
    using R = Result<QList<Record>, ReadError>;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QFileInfo info(path);
        // A dangling link is no file either; anything else that is there but fails to open is.
        if (!info.exists() && !info.isSymLink() && file.error() == QFileDevice::OpenError)
            return R::failure({ReadError::Kind::missing, file.errorString()});
        return R::failure({ReadError::Kind::unreadable, file.errorString()});
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return R::failure({ReadError::Kind::unreadable, file.errorString()});
    auto decoded = decode(data);
    if (!decoded)
        return R::failure({ReadError::Kind::undecodable, decoded.error()});
    return std::move(decoded).value();
}

// The history straight from the items into the writer: no document tree, no copy of the text.
bool writeHistoryArray(JsonStreamWriter &writer, const QList<ClipboardItem> &items)
{
    writer.beginArray();
    for (const ClipboardItem &item : items) {
        item.writeJson(writer);
        if (writer.failed())
            return false;
    }
    writer.endArray();
    return writer.finish();
}

// Most items come from a handful of apps: let them share one copy of each app's identifier and
// name instead of one per item. The items were just decoded, so no setter copies anything.
void shareRepeatedNames(QList<ClipboardItem> &items)
{
    QHash<QString, QString> names;
    const auto shared = [&names](const std::optional<QString> &name) {
        auto found = names.constFind(*name);
        if (found == names.cend())
            found = names.insert(*name, *name);
        return std::optional<QString>(*found);
    };
    for (ClipboardItem &item : items) {
        if (item.sourceBundleID())
            item.setSourceBundleID(shared(item.sourceBundleID()));
        if (item.sourceAppName())
            item.setSourceAppName(shared(item.sourceAppName()));
    }
}

} // namespace

QByteArray encodeHistory(const QList<ClipboardItem> &items)
{
    QByteArray data;
    JsonStreamWriter writer(data);
    writeHistoryArray(writer, items);
    return data;
}

QByteArray encodePinboards(const QList<Pinboard> &pinboards)
{
    return encodeArray(pinboards);
}

Result<QList<ClipboardItem>, QString> decodeHistory(const QByteArray &data)
{
    auto decoded = decodeArray<ClipboardItem>(data, "item");
    if (decoded)
        shareRepeatedNames(decoded.value());
    return decoded;
}

Result<QList<Pinboard>, QString> decodePinboards(const QByteArray &data)
{
    return decodeArray<Pinboard>(data, "board");
}

Result<QList<ClipboardItem>, ReadError> readHistory(const QString &path)
{
    auto result = readArray<ClipboardItem>(path, &decodeHistory);
    // Decoding built and dropped a document several times the file's size. Hand its pages back
    // rather than keep them resident for the life of the app.
    malloc_trim(0);
    return result;
}

Result<QList<Pinboard>, ReadError> readPinboards(const QString &path)
{
    return readArray<Pinboard>(path, &decodePinboards);
}

bool writeHistory(const QList<ClipboardItem> &items, const QString &folder, const QString &path,
                  QString *error)
{
    // Streamed into the file in pieces: a save holds a small buffer, never the whole text, so the
    // save thread's heap does not grow with the history.
    if (!PrivateFiles::makeFolder(folder, error))
        return false;
    return PrivateFiles::writeAtomically(
        path,
        [&items](QIODevice &file) {
            JsonStreamWriter writer(
                [&file](const char *data, qsizetype size) { return file.write(data, size) == size; });
            return writeHistoryArray(writer, items);
        },
        error);
}

bool writePinboards(const QList<Pinboard> &pinboards, const QString &folder, const QString &path,
                    QString *error)
{
    const QByteArray data = encodePinboards(pinboards);
    return PrivateFiles::makeFolder(folder, error) && PrivateFiles::writeAtomically(path, data, error);
}

Result<QString, QString> moveAside(const QString &path, const QString &stem, qint64 unixSeconds)
{
    const QDir folder = QFileInfo(path).dir();
    QString reason;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0
            ? QStringLiteral("%1.corrupt-%2.json").arg(stem).arg(unixSeconds)
            : QStringLiteral("%1.corrupt-%2-%3.json").arg(stem).arg(unixSeconds).arg(attempt);
        const QString target = folder.filePath(name);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // QFile::rename never replaces an existing file (it refuses, and uses a no-replace rename
        // where the system has one), so a name taken meanwhile only fails this attempt.
        QFile file(path);
        if (file.rename(target))
            return name;
        reason = file.errorString();
        if (QFileInfo::exists(target))
            continue;
        return Result<QString, QString>::failure(reason);
    }
    return Result<QString, QString>::failure(QStringLiteral("no free name to move the file to"));
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void removeFile(const QString &folder, const QString &name)
{
    if (!isPlainFileName(name))
        return;
    QFile::remove(QDir(folder).filePath(name));
}

void removeEntriesExcept(const QString &folder, const QSet<QString> &keep)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (!keep.contains(entry))
            QFile::remove(dir.filePath(entry));
    }
}

} // namespace ClipboardHistoryFiles
