/*
 * Turns the JSON values held in the user defaults into typed settings and routes changes back to
 * the setting they concern. Each item registers itself with its AppSettings under its key while it
 * is constructed, and dispatch() later uses that key to find it. A read passes from the stored
 * JSON through the readTyped() overload for the type, then the range and the permitted choices. An
 * `exact` flag travels along by reference: it starts true, the helpers only ever clear it, and a
 * cleared flag leads to one logged warning per key. Reading does not write a corrected value back.
 */
#include "App/Platform/AppSettings.h"

#include <QLocale>
#include <QMutexLocker>
#include <QThread>

#include <cmath>
#include <limits>

#include "App/Platform/Logging.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/Json.h"

// --- How stored values read ------------------------------------------------------------------------

namespace SettingRead {

namespace {

// A number written as text: JSON's own number syntax around optional blanks, as a hand edit or
// another tool may have quoted it ("5000", " 0.5 "). Not "inf", "nan" or hexadecimal.
std::optional<double> numberInText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto parsed = Json::parse(trimmed.toUtf8());
    if (!parsed || !parsed->is_number())
        return std::nullopt;
    return parsed->get<double>();
}

} // namespace

// A quoted "true" or "false" is still understood, but it clears `exact`, so the value is used and
// reported as well. The match is case-sensitive, and numbers such as 0 or 1 yield nothing.
std::optional<bool> boolean(const Json::Value &stored, bool &exact)
{
    if (stored.is_boolean())
        return stored.get<bool>();
    exact = false;
    if (stored.is_string()) {
        const std::string &text = stored.get_ref<const std::string &>();
        if (text == "true")
            return true;
        if (text == "false")
            return false;
    }
    return std::nullopt;
}

std::optional<double> number(const Json::Value &stored, bool &exact)
{
    // Unsigned must be tested first, because is_number_integer() also holds for unsigned values:
    // 18446744073709551615 fetched as qint64 would come out as -1.
    if (stored.is_number_unsigned())
        return double(stored.get<quint64>());
    if (stored.is_number_integer())
        return double(stored.get<qint64>());
    if (stored.is_number_float())
        return stored.get<double>();
    exact = false;
    if (stored.is_string())
        return numberInText(Json::fromStd(stored.get<std::string>()));
    return std::nullopt;
}

std::optional<QString> string(const Json::Value &stored, bool &exact)
{
    if (stored.is_string())
        return Json::fromStd(stored.get<std::string>());
    exact = false;
    return std::nullopt;
}

// One element that is not a string rejects the whole list instead of being skipped. An empty array
// is a valid, empty list and differs from nullopt, which makes the caller fall back.
std::optional<QStringList> stringList(const Json::Value &stored, bool &exact)
{
    if (!stored.is_array()) {
        exact = false;
        return std::nullopt;
    }
    QStringList list;
    list.reserve(qsizetype(stored.size()));
    for (const auto &element : stored) {
        if (!element.is_string()) {
            exact = false;
            return std::nullopt;
        }
        list.append(Json::fromStd(element.get<std::string>()));
    }
    return list;
}

QString describe(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString describe(double value)
{
    // Seventeen significant digits identify a double uniquely, so the log tells close values
    // apart; 0.1 prints as 0.10000000000000001.
    return QString::number(value, 'g', 17);
}

QString describe(qint64 value)
{
    return QString::number(value);
}

QString describe(const QString &value)
{
    return u'"' + value + u'"';
}

QString describe(const QStringList &value)
{
    return QStringLiteral("a list of %1").arg(value.size());
}

// The argument's type selects the overload, so callers need exactly one of these types: a plain
// int converts equally well to bool, qint64 and double and would be ambiguous.
void write(UserDefaults &defaults, const QString &key, bool value)
{
    defaults.setBoolean(key, value);
}

void write(UserDefaults &defaults, const QString &key, qint64 value)
{
    defaults.setInteger(key, value);
}

void write(UserDefaults &defaults, const QString &key, double value)
{
    defaults.setNumber(key, value);
}

void write(UserDefaults &defaults, const QString &key, const QString &value)
{
    defaults.setString(key, value);
}

void write(UserDefaults &defaults, const QString &key, const QStringList &value)
{
    defaults.setStringList(key, value);
}

// Fits a number into lower..upper, clearing `exact` whenever the result differs from what was
// stored, except for `off`, whose equivalents count as valid. Nullopt means "use the default".
// With integer set and a range of 1 to 100, 2.5 gives 3, 250 gives 100, and 0.4 rounds to 0 and
// then gives 1, or nullopt when belowIsDefault.
std::optional<double> constrained(double value, double lower, double upper, bool belowIsDefault,
                                  std::optional<double> off, bool integer, bool &exact)
{
    if (std::isnan(value)) {
        exact = false;
        return std::nullopt;
    }
    // "Never" and the like: every value at or below it means the same.
    if (off && (value <= *off || std::isinf(value)))
        return *off;
    if (integer) {
        // A stored -1 stands for "as much as possible" where the range itself has no room for it.
        // With an `off` of 0 this is not reached, since -1 has already been taken as off.
        if (value == -1 && lower > -1) {
            exact = false;
            return upper;
        }
        const double rounded = std::round(value);
        if (rounded != value)
            exact = false;
        value = rounded;
    }
    if (value > upper) {
        exact = false;
        return upper;
    }
    if (value < lower) {
        exact = false;
        if (belowIsDefault)
            return std::nullopt;
        return lower;
    }
    return value;
}

} // namespace SettingRead

// --- Items -----------------------------------------------------------------------------------------

SettingItem::SettingItem(AppSettings &settings, QString key)
    : m_settings(settings)
    , m_key(std::move(key))
{
    // The base is still under construction here, so add() may rely on the key, which is already
    // set, but not on anything a derived class adds.
    m_settings.add(this);
}

UserDefaults &SettingItem::defaults() const
{
    return m_settings.defaults();
}

bool SettingItem::isStored() const
{
    return defaults().contains(m_key);
}

void SettingItem::reset()
{
    defaults().remove(m_key);
}

std::optional<Json::Value> SettingItem::storedJson() const
{
    return defaults().value(m_key);
}

void SettingItem::reportInvalid(const Json::Value &stored, const QString &readAs) const
{
    // Asked first, so that repeated reads of a bad value skip the formatting below.
    if (!m_settings.reportOnce(m_key))
        return;
    QString text = Json::fromStd(stored.dump());
    constexpr qsizetype shown = 80;
    if (text.size() > shown)
        text = text.left(shown) + QStringLiteral("…");
    qCWarning(lcSettings).noquote()
        << QStringLiteral("setting %1: the stored value %2 is not valid; read as %3").arg(m_key, text, readAs);
}

namespace {

// The type of the last parameter is what tells the readTyped() overloads apart, so it is present
// even where a range has no meaning.
std::optional<bool> readTyped(const Json::Value &stored, bool &exact, const std::optional<SettingRange<bool>> &)
{
    return SettingRead::boolean(stored, exact);
}

template <typename T>
std::optional<double> constrainedByRange(double value, const std::optional<SettingRange<T>> &range, bool integer,
                                         bool &exact)
{
    if (!range) {
        if (std::isnan(value) || (integer && std::round(value) != value))
            exact = false;
        if (std::isnan(value))
            return std::nullopt;
        return integer ? std::round(value) : value;
    }
    std::optional<double> off;
    if (range->off)
        off = double(*range->off);
    return SettingRead::constrained(value, double(range->lower), double(range->upper),
                                    range->below == SettingRange<T>::Below::defaultValue, off, integer, exact);
}

std::optional<qint64> readTyped(const Json::Value &stored, bool &exact,
                                const std::optional<SettingRange<qint64>> &range)
{
    // Exact integers are taken as they stand (a double would round those above 2^53).
    if (stored.is_number_integer() && !stored.is_number_unsigned()) {
        const qint64 value = stored.get<qint64>();
        if (!range || (value >= range->lower && value <= range->upper))
            return value;
    }
    // Integers that the check above did not accept arrive here too: -5 in a range of 0 to 100
    // becomes 0 or the default, and is reported.
    const std::optional<double> number = SettingRead::number(stored, exact);
    if (!number)
        return std::nullopt;
    if (stored.is_number_float())
        exact = false;   // an integer setting stored as a fraction, even 3.0
    std::optional<double> value = constrainedByRange(*number, range, true, exact);
    if (!value)
        return std::nullopt;
    // The maximum, 2^63 - 1, has no double of its own and rounds up to 2^63, hence >= at the top.
    // The minimum, -2^63, is exact and still fits, hence < at the bottom. Converting a double
    // outside these limits to qint64 would be undefined.
    constexpr double largest = double(std::numeric_limits<qint64>::max());
    if (*value >= largest || *value < -largest) {
        exact = false;
        return *value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return qint64(*value);
}

std::optional<double> readTyped(const Json::Value &stored, bool &exact,
                                const std::optional<SettingRange<double>> &range)
{
    const std::optional<double> number = SettingRead::number(stored, exact);
    if (!number)
        return std::nullopt;
    return constrainedByRange(*number, range, false, exact);
}

std::optional<QString> readTyped(const Json::Value &stored, bool &exact,
                                 const std::optional<SettingRange<QString>> &)
{
    return SettingRead::string(stored, exact);
}

std::optional<QStringList> readTyped(const Json::Value &stored, bool &exact,
                                     const std::optional<SettingRange<QStringList>> &)
{
    return SettingRead::stringList(stored, exact);
}

} // namespace

template <typename T>
std::optional<T> Setting<T>::storedValue() const
{
    const std::optional<Json::Value> stored = storedJson();
    if (!stored)
        return std::nullopt;
    bool exact = true;
    std::optional<T> value = readTyped(*stored, exact, m_range);
    // Choices are checked after the range, so a clamped or rounded value must also be among them;
    // otherwise the default applies.
    if (value && !m_choices.isEmpty() && !m_choices.contains(*value)) {
        exact = false;
        value.reset();
    }
    if (!exact) {
        reportInvalid(*stored, value ? SettingRead::describe(*value)
                                     : QStringLiteral("the default, ") + SettingRead::describe(m_default));
    }
    return value;
}

// The template's body is visible only here, so each supported type is instantiated explicitly. A
// further type also needs its own readTyped() and describe() overloads.
template class Setting<bool>;
template class Setting<qint64>;
template class Setting<double>;
template class Setting<QString>;
template class Setting<QStringList>;

// --- The settings ----------------------------------------------------------------------------------

AppSettings::AppSettings(UserDefaults &defaults)
    : QObject(&defaults)
    , m_defaults(defaults)
    , ignoredBundleIDs(*this, QStringLiteral("module.clipboard.ignoredBundleIDs"),
                       SensitiveContentDetector::passwordManagerBundleIDs())
    , promptsBoardOrangeMigrated(*this, Pinboard::promptsOrangeMigrationKey(), false)
{
    connect(&defaults, &UserDefaults::changed, this, &AppSettings::dispatch);
}

AppSettings::~AppSettings() = default;

AppSettings &AppSettings::of(UserDefaults &defaults)
{
    // The constructor makes the defaults its parent, so this search finds the one instance again,
    // and it is destroyed together with the defaults. Qt requires parent and child to share a
    // thread, hence the assertion before creation.
    if (auto *settings = defaults.findChild<AppSettings *>(QString(), Qt::FindDirectChildrenOnly))
        return *settings;
    Q_ASSERT(QThread::currentThread() == defaults.thread());
    return *new AppSettings(defaults);
}

const AppSettings &AppSettings::of(const UserDefaults &defaults)
{
    // Made on first use as a child of the defaults: reaching the items changes no setting.
    return of(const_cast<UserDefaults &>(defaults));
}

void AppSettings::resetAll()
{
    m_defaults.removeAll();
}

void AppSettings::add(SettingItem *item)
{
    // Keys must be unique: a second item would replace the first in the map, and the first would
    // no longer get its changed() signal. Both containers must be constructed before the items,
    // which call this from their constructors.
    Q_ASSERT(!m_byKey.contains(item->key()));
    m_items.append(item);
    m_byKey.insert(item->key(), item);
}

bool AppSettings::reportOnce(const QString &key) const
{
    // The lock makes test and insert one step, so of two threads reading the same bad value only
    // one reports it. A key stays silent even if a different invalid value is stored later.
    QMutexLocker locker(&m_reportedMutex);
    if (m_reported.contains(key))
        return false;
    m_reported.insert(key);
    return true;
}

void AppSettings::dispatch(const QString &key)
{
    // Keys without a registered item give a null pointer and are ignored.
    if (SettingItem *item = m_byKey.value(key))
        Q_EMIT item->changed();
}
