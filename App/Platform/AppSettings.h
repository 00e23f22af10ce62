#pragma once

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

class AppSettings;
class UserDefaults;

// One setting of the application: its key in the user defaults and a change notice. The typed
// value, default and valid values are Setting<T>'s.
//
// `changed` is emitted after every write or removal of the key, whoever made it (an owner's setter,
// a settings row, "Reset Settings"), whether or not the value changed; on the settings' thread.
class SettingItem : public QObject
{
    Q_OBJECT
public:
    const QString &key() const { return m_key; }
    // Whether a value (readable or not) is stored under the key.
    bool isStored() const;
    // Removes the stored value: the item reads its default again, without writing it.
    void reset();

Q_SIGNALS:
    void changed();

protected:
    SettingItem(AppSettings &settings, QString key);

    UserDefaults &defaults() const;
    std::optional<nlohmann::ordered_json> storedJson() const;
    // Logs, once per key in the run, that `stored` is not a valid value and what it reads as.
    void reportInvalid(const nlohmann::ordered_json &stored, const QString &readAs) const;

private:
    AppSettings &m_settings;
    QString m_key;
};

// The range of a numeric setting. A stored number above it reads as `upper`; below it, as `lower`
// (or as the default, where the setting says so). For an integer setting whose range starts above
// -1, a stored -1 reads as `upper`: it is how the largest unsigned value, the usual "as many as
// possible", comes out when written as signed. `off`, when set, is a value below the range with a
// meaning of its own ("never"): stored numbers at or below it, and infinite ones, read as it.
template <typename T>
struct SettingRange
{
    enum class Below { lower, defaultValue };
    T lower;
    T upper;
    Below below = Below::lower;
    std::optional<T> off = std::nullopt;
};

namespace SettingRead {
// How a stored JSON value reads as each setting type: the value, or none when it can't be read as
// that type at all. `exact` turns false when the value had to be converted (a number stored as
// text, a fraction for an integer, "true" as text for a Boolean).
std::optional<bool> boolean(const nlohmann::ordered_json &stored, bool &exact);
std::optional<double> number(const nlohmann::ordered_json &stored, bool &exact);
std::optional<QString> string(const nlohmann::ordered_json &stored, bool &exact);
std::optional<QStringList> stringList(const nlohmann::ordered_json &stored, bool &exact);
// The value as the log shows it.
QString describe(bool value);
QString describe(double value);
QString describe(qint64 value);
QString describe(const QString &value);
QString describe(const QStringList &value);

void write(UserDefaults &defaults, const QString &key, bool value);
void write(UserDefaults &defaults, const QString &key, qint64 value);
void write(UserDefaults &defaults, const QString &key, double value);
void write(UserDefaults &defaults, const QString &key, const QString &value);
void write(UserDefaults &defaults, const QString &key, const QStringList &value);

// A number read for a setting with a range: the nearest valid value, or none for the default.
std::optional<double> constrained(double value, double lower, double upper, bool belowIsDefault,
                                  std::optional<double> off, bool integer, bool &exact);
} // namespace SettingRead

// A typed setting: bool, qint64, double, QString or QStringList. The key, the default and the valid
// values (a range, or a list of choices) are given once, where AppSettings declares the item.
//
// Reading goes through one rule. A missing key reads as the default. A stored value of the wrong
// type or outside the valid values reads as the nearest valid value, and is logged once per key
// in the run: a number stored as text ("5000") or with a fraction (5000.0, 5000.4) is that number
// (rounded for integer settings); a number outside the range is clamped to it (see SettingRange);
// "true" and "false" as text are the Booleans; a value outside the choices, and anything else
// that can't be read, is the default. Reading never writes.
template <typename T>
class Setting final : public SettingItem
{
public:
    Setting(AppSettings &settings, QString key, T defaultValue)
        : SettingItem(settings, std::move(key))
        , m_default(std::move(defaultValue))
    {
    }
    Setting(AppSettings &settings, QString key, T defaultValue, SettingRange<T> range)
        : SettingItem(settings, std::move(key))
        , m_default(std::move(defaultValue))
        , m_range(range)
    {
    }
    Setting(AppSettings &settings, QString key, T defaultValue, QList<T> choices)
        : SettingItem(settings, std::move(key))
        , m_default(std::move(defaultValue))
        , m_choices(std::move(choices))
    {
    }

    const T &defaultValue() const { return m_default; }
    const std::optional<SettingRange<T>> &range() const { return m_range; }
    const QList<T> &choices() const { return m_choices; }

    // The value in force: what is stored, read by the rule above, else the default.
    T value() const { return storedValue().value_or(m_default); }
    // What is stored, read by the rule above; none when nothing valid is stored (the default
    // applies).
    std::optional<T> storedValue() const;
    // Writes the value every time, also when it is unchanged (then `changed`).
    void set(const T &value) { SettingRead::write(defaults(), key(), value); }

private:
    T m_default;
    std::optional<SettingRange<T>> m_range;
    QList<T> m_choices;
};

// Every setting of the application, each written once: key, default, valid values. Built over the
// user defaults; an item's `changed` follows the defaults' change of its key.
//
// One per UserDefaults: built explicitly, or on the first `of` call, as a child of the defaults
// object, so that every owner holding the defaults reaches the same items. Main thread only.
class AppSettings final : public QObject
{
    Q_OBJECT
public:
    explicit AppSettings(UserDefaults &defaults);
    ~AppSettings() override;

    // The settings over `defaults`: the one built for it, made now if there is none yet.
    static AppSettings &of(UserDefaults &defaults);
    static const AppSettings &of(const UserDefaults &defaults);

    UserDefaults &defaults() const { return m_defaults; }
    // Every item, in the order declared below.
    const QList<SettingItem *> &items() const { return m_items; }
    // The item stored under `key`, or none.
    SettingItem *item(const QString &key) const { return m_byKey.value(key); }
    // Removes every stored value (also keys no item names); each item then reads its default, and
    // each whose key was stored reports a change.
    void resetAll();

private:
    friend class SettingItem;
    void add(SettingItem *item);
    bool reportOnce(const QString &key) const;
    void dispatch(const QString &key);

    UserDefaults &m_defaults;
    QList<SettingItem *> m_items;
    QHash<QString, SettingItem *> m_byKey;
    mutable QMutex m_reportedMutex;
    mutable QSet<QString> m_reported;

public:
    // --- The clipboard module --------------------------------------------------------------------
    Setting<bool> clipboardEnabled{*this, QLatin1String("module.clipboard.enabled"), true};
    // The palette's hot key, by the preset's raw value.
    Setting<QString> clipboardHotKey{*this, QLatin1String("module.clipboard.hotKey"), QStringLiteral("optionCommandV"),
                                     {QStringLiteral("optionCommandV"), QStringLiteral("controlCommandV"),
                                      QStringLiteral("shiftCommandV"), QStringLiteral("controlOptionV"),
                                      QStringLiteral("shiftCommandC"), QStringLiteral("off")}};
    Setting<bool> pasteStackShortcut{*this, QLatin1String("module.clipboard.pasteStackShortcut"), true};
    Setting<bool> linkPreviews{*this, QLatin1String("module.clipboard.linkPreviews"), true};
    // The history store's. A history size below 1 reads as the default (no size chosen).
    Setting<qint64> maxItems{*this, QLatin1String("module.clipboard.maxItems"), 500,
                             SettingRange<qint64>{1, 2147483647, SettingRange<qint64>::Below::defaultValue}};
    // Days an unpinned item is kept after its last use; 0 keeps it forever.
    Setting<qint64> retentionDays{*this, QLatin1String("module.clipboard.retentionDays"), 0,
                                  SettingRange<qint64>{0, 2147483647}};
    Setting<bool> skipSecrets{*this, QLatin1String("module.clipboard.skipSecrets"), true};
    Setting<QStringList> ignoredBundleIDs;   // "module.clipboard.ignoredBundleIDs", the password managers
    Setting<bool> paused{*this, QLatin1String("module.clipboard.paused"), false};
    Setting<bool> autoPaste{*this, QLatin1String("module.clipboard.autoPaste"), true};
    Setting<bool> plainTextByDefault{*this, QLatin1String("module.clipboard.plainTextByDefault"), false};
    Setting<bool> showCopyFeedback{*this, QLatin1String("module.clipboard.showCopyFeedback"), true};
    // Set once the built-in "Prompts" board got its orange colour.
    Setting<bool> promptsBoardOrangeMigrated;   // Pinboard::promptsOrangeMigrationKey()

    // --- Appearance ------------------------------------------------------------------------------
    // Larger is quicker; below 0.5 moves as 0.5 does.
    Setting<double> animationSpeed{*this, QLatin1String("appearance.animationSpeed"), 1.0,
                                   SettingRange<double>{0.5, 4.0}};
    Setting<double> bounceAmount{*this, QLatin1String("appearance.bounceAmount"), 0.12,
                                 SettingRange<double>{0.0, 0.5}};
    Setting<QString> animationLevel{*this, QLatin1String("appearance.animationLevel"), QStringLiteral("full"),
                                    {QStringLiteral("full"), QStringLiteral("subtle"), QStringLiteral("reduced")}};
    Setting<bool> reduceMotion{*this, QLatin1String("appearance.reduceMotion"), false};
    Setting<QString> islandAccent{*this, QLatin1String("appearance.islandAccent"), QStringLiteral("yellow"),
                                  {QStringLiteral("yellow"), QStringLiteral("orange"), QStringLiteral("pink"),
                                   QStringLiteral("purple"), QStringLiteral("blue"), QStringLiteral("teal"),
                                   QStringLiteral("green"), QStringLiteral("graphite")}};
    Setting<QString> notchlessStyle{*this, QLatin1String("island.notchlessStyle"), QStringLiteral("hidden"),
                                    {QStringLiteral("hidden"), QStringLiteral("pill"), QStringLiteral("count"),
                                     QStringLiteral("icon")}};

    // --- General ---------------------------------------------------------------------------------
    Setting<bool> showMenuBarIcon{*this, QLatin1String("general.showMenuBarIcon"), true};
    Setting<bool> showOnAllSpaces{*this, QLatin1String("general.showOnAllSpaces"), true};
    // Not read: the login item itself says whether the app starts at login.
    Setting<bool> launchAtLogin{*this, QLatin1String("general.launchAtLogin"), false};
    Setting<bool> showInScreenRecordings{*this, QLatin1String("general.showInScreenRecordings"), true};
    // Seconds the peek stays open; 0 (or less) means never.
    Setting<double> expandedAutoDismissDelay{*this, QLatin1String("general.expandedAutoDismissDelay"), 1.0,
                                             SettingRange<double>{0.1, 10.0, SettingRange<double>::Below::lower, 0.0}};
    // Seconds of hovering before the island opens.
    Setting<double> hoverExpandDelay{*this, QLatin1String("general.hoverExpandDelay"), 0.3,
                                     SettingRange<double>{0.0, 1.5}};
    // Off, light, medium, strong.
    Setting<qint64> notchHapticIntensity{*this, QLatin1String("general.notchHapticIntensity"), 2, {0, 1, 2, 3}};
    Setting<bool> allowQuitHotkey{*this, QLatin1String("general.allowQuitHotkey"), true};
    Setting<bool> hideOnFullscreen{*this, QLatin1String("general.hideOnFullscreen"), true};
    // The screen's identifier; empty: automatic.
    Setting<QString> displayIdentifier{*this, QLatin1String("general.displayIdentifier"), QString()};
    // A former setting: the palette lock is no longer kept across launches, and the key is removed
    // whenever the island's state is made.
    Setting<bool> formerLockFullExpandedInPlace{*this, QLatin1String("general.lockFullExpandedInPlace"), false};

    // --- Setup, sync, updates, permissions -------------------------------------------------------
    Setting<bool> onboardingCompleted{*this, QLatin1String("onboarding.completed"), false};
    Setting<bool> debugAlwaysShowOnboarding{*this, QLatin1String("debug.alwaysShowOnboarding"), false};
    Setting<bool> cloudSyncEnabled{*this, QLatin1String("sync.iCloudEnabled"), false};
    // The CouchDB server to sync through: an https address, or http to this machine.
    Setting<QString> syncServer{*this, QLatin1String("sync.server"), QString()};
    // The user's database on that server.
    Setting<QString> syncDatabase{*this, QLatin1String("sync.database"), QStringLiteral("orbelle")};
    // The user name the server knows; the password is in the desktop's secret store.
    Setting<QString> syncUser{*this, QLatin1String("sync.user"), QString()};
    // Seconds since 1970 of the last release check; 0: never.
    Setting<double> updateLastCheckedAt{*this, QLatin1String("updateChecker.lastCheckedAt"), 0.0};
    Setting<bool> updatePreferFallbackHost{*this, QLatin1String("updateChecker.preferFallbackHost"), false};
    Setting<bool> accessibilityPrompted{*this, QLatin1String("permissions.accessibilityPrompted"), false};
};

extern template class Setting<bool>;
extern template class Setting<qint64>;
extern template class Setting<double>;
extern template class Setting<QString>;
extern template class Setting<QStringList>;
