#include "App/Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include "App/Platform/Logging.h"
#include "Kit/Support/Json.h"
#include "Kit/Support/PrivateFiles.h"

struct UserDefaults::Private
{
    QString filePath;
    Json::Value values = Json::Value::object();
};


UserDefaults::UserDefaults(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : UserDefaults(parent)
{
    d->filePath = filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            qCWarning(lcSettings) << "settings file unreadable:" << file.errorString();
        return;
    }
    const QByteArray data = file.readAll();
    auto parsed = Json::parse(data);
    if (!parsed) {
        qCWarning(lcSettings) << "settings file undecodable:" << parsed.error();
        return;
    }
    if (!parsed->is_object()) {
        qCWarning(lcSettings) << "settings file does not hold an object";
        return;
    }
    d->values = std::move(parsed).value();
}

UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    // Lives for the process.
    static UserDefaults *defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/orbelle/com.orbelle.Orbelle.json");
}

QString UserDefaults::filePath() const
{
    return d->filePath;
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return d->values.contains(Json::toStd(key));
}

std::optional<nlohmann::ordered_json> UserDefaults::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = d->values.find(Json::toStd(key));
    if (found == d->values.end())
        return std::nullopt;
    return *found;
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_boolean())
        return std::nullopt;
    return stored->get<bool>();
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->is_number_integer() && !stored->is_number_unsigned())
        return stored->get<qint64>();
    if (stored->is_number_unsigned()) {
        const auto unsignedValue = stored->get<quint64>();
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_number())
        return std::nullopt;
    return stored->get<double>();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_string())
        return std::nullopt;
    return Json::fromStd(stored->get<std::string>());
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_array())
        return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(stored->size()));
    for (const auto &element : *stored) {
        if (!element.is_string())
            return std::nullopt;
        list.append(Json::fromStd(element.get<std::string>()));
    }
    return list;
}

void UserDefaults::setBoolean(const QString &key, bool value)
{
    store(key, Json::Value(value));
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    store(key, Json::Value(value));
}

void UserDefaults::setNumber(const QString &key, double value)
{
    store(key, Json::Value(value));
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    store(key, Json::Value(Json::toStd(value)));
}

void UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    Json::Value array = Json::Value::array();
    for (const QString &element : value)
        array.push_back(Json::toStd(element));
    store(key, std::move(array));
}

void UserDefaults::setValue(const QString &key, const nlohmann::ordered_json &value)
{
    store(key, value);
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker locker(&m_mutex);
        if (d->values.erase(Json::toStd(key)) > 0)
            writeLocked();
    }
    Q_EMIT changed();
}

void UserDefaults::removeAll()
{
    {
        QMutexLocker locker(&m_mutex);
        if (!d->values.empty()) {
            d->values.clear();
            writeLocked();
        }
    }
    Q_EMIT changed();
}

void UserDefaults::store(const QString &key, nlohmann::ordered_json value)
{
    {
        QMutexLocker locker(&m_mutex);
        auto &slot = d->values[Json::toStd(key)];
        // Same type and value: nothing to write. (1 and 1.0 compare equal but differ in type.)
        if (slot.type() != value.type() || slot != value) {
            slot = std::move(value);
            writeLocked();
        }
    }
    Q_EMIT changed();
}

void UserDefaults::writeLocked()
{
    if (d->filePath.isEmpty())
        return;
    QString error;
    if (!PrivateFiles::makeFolder(QFileInfo(d->filePath).path(), &error)
        || !PrivateFiles::writeAtomically(d->filePath,
                                          Json::write(d->values, {.pretty = true, .sortedKeys = true}),
                                          &error))
        qCWarning(lcSettings) << "cannot write settings:" << error;
}
