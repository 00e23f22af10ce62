#include "App/Clipboard/ClipboardHistoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include "Kit/Support/Json.h"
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

} // namespace

QByteArray encodeHistory(const QList<ClipboardItem> &items)
{
    return encodeArray(items);
}

QByteArray encodePinboards(const QList<Pinboard> &pinboards)
{
    return encodeArray(pinboards);
}

Result<QList<ClipboardItem>, QString> decodeHistory(const QByteArray &data)
{
    return decodeArray<ClipboardItem>(data, "item");
}

Result<QList<Pinboard>, QString> decodePinboards(const QByteArray &data)
{
    return decodeArray<Pinboard>(data, "board");
}

Result<QList<ClipboardItem>, ReadError> readHistory(const QString &path)
{
    return readArray<ClipboardItem>(path, maxHistoryBytes, &decodeHistory);
}

Result<QList<Pinboard>, ReadError> readPinboards(const QString &path)
{
    return readArray<Pinboard>(path, maxPinboardsBytes, &decodePinboards);
}

bool writeHistory(const QList<ClipboardItem> &items, const QString &folder, const QString &path,
                  QString *error)
{
    const QByteArray data = encodeHistory(items);
    return PrivateFiles::makeFolder(folder, error) && PrivateFiles::writeAtomically(path, data, error);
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
