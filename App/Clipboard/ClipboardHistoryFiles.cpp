#include "App/Clipboard/ClipboardHistoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <malloc.h>

#include <functional>
#include <future>
#include <mutex>
#include <optional>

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

// Each record is decoded as soon as it is read, and its document dropped: the history's whole tree
// never exists at once. Syntax is checked to the end even after a record failed, so a damaged file
// is always reported as invalid JSON first, as a reader of the whole document would.
template <typename Record>
Result<QList<Record>, QString> decodeArray(const QByteArray &data, const char *what)
{
    using R = Result<QList<Record>, QString>;
    QList<Record> records;
    std::optional<QString> recordError;
    const auto parsed = Json::parseElements(data, [&](Json::Value &&element) {
        if (recordError)
            return;
        auto record = Record::fromJson(element);
        if (!record) {
            recordError = QStringLiteral("%1 %2: %3")
                              .arg(QLatin1String(what)).arg(records.size()).arg(record.error());
            return;
        }
        records.append(std::move(record).value());
    });
    if (!parsed)
        return R::failure(QStringLiteral("invalid JSON: ") + parsed.error());
    if (!parsed.value())
        return R::failure(QStringLiteral("not a JSON array"));
    if (recordError)
        return R::failure(*recordError);
    return records;
}

template <typename Record>
Result<QList<Record>, ReadError> readArray(const QString &path, qint64 maxBytes,
                                           Result<QList<Record>, QString> (*decode)(const QByteArray &))
{
    using R = Result<QList<Record>, ReadError>;
    auto read = PrivateFiles::readRegularFile(path, maxBytes);
    if (!read) {
        const bool missing = read.error().kind == PrivateFiles::ReadFailure::Kind::missing;
        return R::failure({missing ? ReadError::Kind::missing : ReadError::Kind::unreadable,
                           read.error().message});
    }
    auto decoded = decode(read.value());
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

namespace {

using HistoryRead = Result<QList<ClipboardItem>, ReadError>;

HistoryRead readHistoryNow(const QString &path)
{
    return readArray<ClipboardItem>(path, maxHistoryBytes, &decodeHistory);
}

// Reading held the whole file and each record's document in turn. Hand their pages back rather
// than keep them resident for the life of the app. Done by the thread that asked for the history,
// never by the read-ahead thread, which may end before the allocator has state for it.
HistoryRead trimmed(HistoryRead result)
{
    malloc_trim(0);
    return result;
}

struct ReadAhead
{
    std::mutex mutex;
    QString path;
    std::future<HistoryRead> result;
};

ReadAhead &readAhead()
{
    static ReadAhead ahead;
    return ahead;
}

} // namespace

HistoryRead readHistory(const QString &path)
{
    ReadAhead &ahead = readAhead();
    std::unique_lock lock(ahead.mutex);
    if (ahead.result.valid() && ahead.path == path) {
        std::future<HistoryRead> result = std::move(ahead.result);
        lock.unlock();
        return trimmed(result.get());
    }
    lock.unlock();
    return trimmed(readHistoryNow(path));
}

void readHistoryAhead(const QString &path)
{
    ReadAhead &ahead = readAhead();
    const std::lock_guard lock(ahead.mutex);
    if (ahead.result.valid())
        return;
    ahead.path = path;
    ahead.result = std::async(std::launch::async, [path] { return readHistoryNow(path); });
}

Result<QList<Pinboard>, ReadError> readPinboards(const QString &path)
{
    return readArray<Pinboard>(path, maxPinboardsBytes, &decodePinboards);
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
    return PrivateFiles::moveAside(path, stem, unixSeconds);
}

bool hasMovedAsideHistory(const QString &folder)
{
    return !QDir(folder).entryList({QStringLiteral("history.corrupt-*.json")},
                                   QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

namespace {

ImageRemoval inImages(const QString &storageDirectory,
                      const std::function<int(const PrivateFiles::OwnFolder &)> &remove)
{
    const PrivateFiles::OwnFolder images =
        PrivateFiles::OwnFolder::open(storageDirectory, {QStringLiteral("Images")});
    ImageRemoval result;
    result.trust = images.trust();
    result.failedAt = images.failedAt();
    if (images.isOurs())
        result.removed = remove(images);
    return result;
}

} // namespace

ImageRemoval removeImage(const QString &storageDirectory, const QString &name)
{
    if (!isPlainFileName(name))
        return {};
    return inImages(storageDirectory, [&](const PrivateFiles::OwnFolder &images) {
        return images.removeRegularFile(name) == PrivateFiles::OwnFolder::Removal::removed ? 1 : 0;
    });
}

ImageRemoval removeImagesExcept(const QString &storageDirectory, const QSet<QString> &keep)
{
    return inImages(storageDirectory, [&](const PrivateFiles::OwnFolder &images) {
        return images.removeRegularFilesExcept(keep);
    });
}

} // namespace ClipboardHistoryFiles
