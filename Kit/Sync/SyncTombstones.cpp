#include "Kit/Sync/SyncTombstones.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>
#include <set>
#include <utility>

#include "Kit/Support/Json.h"
#include "Kit/Support/PrivateFiles.h"

namespace {

const QString fileName = QStringLiteral("tombstones.json");
constexpr qint64 maxTombstonesBytes = qint64(64) << 20;

QString recordName(const char *prefix, const QUuid &id)
{
    return QLatin1String(prefix) + Json::fromStd(Json::encodeUuid(id));
}

// The recorded names; nothing when the file is there but cannot be read, so that a write never
// replaces names it has not seen.
std::optional<std::set<QString>> readSet(const QString &folder)
{
    std::set<QString> names;
    const QString path = QDir(folder).filePath(fileName);
    // Read on the main thread: only a regular file of bounded size, so that a pipe or a device
    // in its place can neither hang nor swamp the app.
    auto read = PrivateFiles::readRegularFile(path, maxTombstonesBytes);
    if (!read) {
        if (read.error().kind == PrivateFiles::ReadFailure::Kind::missing)
            return names;
        return std::nullopt;
    }
    const QByteArray content = std::move(read).value();
    const auto parsed = Json::parse(content);
    if (!parsed || !parsed->is_array())
        return names;
    for (const auto &element : *parsed) {
        if (!element.is_string())
            return std::set<QString>();   // not an array of names: undecodable, counts as empty
        names.insert(Json::fromStd(element.get<std::string>()));
    }
    return names;
}

void writeSet(const std::set<QString> &names, const QString &folder)
{
    if (!PrivateFiles::makeFolder(folder))
        return;
    Json::Value array = Json::Value::array();
    for (const QString &name : names)   // ascending by UTF-16 code units
        array.push_back(Json::toStd(name));
    PrivateFiles::writeAtomically(QDir(folder).filePath(fileName), Json::write(array));
}

// Serialises every cycle on any tombstone file of this process.
QMutex fileLock;

} // namespace

namespace SyncTombstones {

QString itemRecordName(const QUuid &id)
{
    return recordName("item.", id);
}

QString boardRecordName(const QUuid &id)
{
    return recordName("board.", id);
}

void add(const QStringList &names, const QString &folder)
{
    if (names.isEmpty())
        return;
    const QMutexLocker locker(&fileLock);
    std::optional<std::set<QString>> recorded = readSet(folder);
    if (!recorded)
        return;
    std::set<QString> all = std::move(*recorded);
    all.insert(names.cbegin(), names.cend());
    writeSet(all, folder);
}

void remove(const QStringList &names, const QString &folder)
{
    if (names.isEmpty())
        return;
    const QMutexLocker locker(&fileLock);
    std::optional<std::set<QString>> recorded = readSet(folder);
    if (!recorded)
        return;
    std::size_t removed = 0;
    for (const QString &name : names)
        removed += recorded->erase(name);
    if (removed > 0)
        writeSet(*recorded, folder);
}

QStringList read(const QString &folder)
{
    const QMutexLocker locker(&fileLock);
    const std::set<QString> names = readSet(folder).value_or(std::set<QString>());
    return QStringList(names.cbegin(), names.cend());
}

QSet<QString> load(const QString &folder)
{
    const QMutexLocker locker(&fileLock);
    const std::set<QString> names = readSet(folder).value_or(std::set<QString>());
    return QSet<QString>(names.cbegin(), names.cend());
}

QString fileURL(const QString &folder)
{
    return QDir(folder).filePath(fileName);
}

} // namespace SyncTombstones
