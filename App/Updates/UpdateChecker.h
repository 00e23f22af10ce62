#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class Scheduler;
class UserDefaults;

// Where a release check stands.
struct UpdateCheckState
{
    enum class Kind { idle, checking, upToDate, updateAvailable, failed };
    Kind kind = Kind::idle;
    QString version;                    // updateAvailable: the latest version
    QUrl releasePage;                   // updateAvailable
    std::optional<QUrl> download;       // updateAvailable, when the release offers one
    QString error;                      // failed: why

    friend bool operator==(const UpdateCheckState &, const UpdateCheckState &) = default;
};

// The daily release check. On this desktop the app comes from the system's packages and is
// updated with them, so a due check reports that it has nothing to fetch.
//
// A minimal form: the check against a release service comes with software updates.
class UpdateChecker final : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1String lastCheckedAtKey{"updateChecker.lastCheckedAt"};
    static constexpr qint64 checkInterval = 86400;   // seconds

    UpdateChecker(UserDefaults &defaults, Scheduler &scheduler, QObject *parent = nullptr);
    static UpdateChecker &shared();

    UpdateCheckState checkState() const { return m_state; }
    // Nothing when a check is stored less than a day ago; else a check starts.
    void checkIfDue();
    // Starts a check now (the settings' "Check for Updates").
    void check();

Q_SIGNALS:
    void checkStateChanged(const UpdateCheckState &state);

private:
    void setState(const UpdateCheckState &state);

    UserDefaults &m_defaults;
    Scheduler &m_scheduler;
    UpdateCheckState m_state;
};
