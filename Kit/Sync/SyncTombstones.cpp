#include "Kit/Sync/SyncTombstones.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <set>

#include "Kit/Support/Json.h"

namespace {

const QString fileName = QStringLiteral("tombstones.json");

QString recordName(const char *prefix, const QUuid &id)
{
    return QLatin1String(prefix) + id.toString(QUuid::WithoutBraces).toUpper();
}

bool makeFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeFolder(parent))
        return false;
    return QDir().mkdir(absolute, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || QFileInfo(absolute).isDir();
}

std::set<QString> readSet(const QString &folder)
{
    std::set<QString> names;
    QFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const auto parsed = Json::parse(file.readAll());
    if (!parsed || !parsed->is_array())
        return names;
    for (const auto &element : *parsed) {
        if (!element.is_string())
            return {};   // not an array of names: undecodable, counts as empty
        names.insert(Json::fromStd(element.get<std::string>()));
    }
    return names;
}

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
    std::set<QString> all = readSet(folder);
    all.insert(names.cbegin(), names.cend());
    if (!makeFolder(folder))
        return;
    Json::Value array = Json::Value::array();
    for (const QString &name : all)   // ascending by UTF-16 code units
        array.push_back(Json::toStd(name));
    QSaveFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(Json::write(array));
    file.commit();
}

QStringList read(const QString &folder)
{
    const std::set<QString> names = readSet(folder);
    return QStringList(names.cbegin(), names.cend());
}

} // namespace SyncTombstones
