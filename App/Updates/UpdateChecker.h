#pragma once

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "App/Updates/UpdateServiceClient.h"

class AppSettings;

// Whether a newer release exists. One published state; the settings' update row and the
// application's start-up watch it. Main thread only.
class UpdateChecker final : public QObject
{
    Q_OBJECT
public:
    // Where a check stands. Tell the cases apart by `kind`.
    struct CheckState
    {
        enum class Kind { updateAvailable, failed, idle, checking, upToDate };
        Kind kind = Kind::idle;
        QString latestVersion;              // updateAvailable
        QUrl releaseURL;                    // updateAvailable: the release page (https)
        std::optional<QUrl> downloadURL;    // updateAvailable: the release archive, when there is one
        QString message;                    // failed: shown to the user unchanged
        QString downloadName;               // updateAvailable: the archive's file name
        std::optional<qint64> downloadSize; // updateAvailable: the archive's size, when named

        // updateAvailable: the release as the installer takes it.
        UpdateServiceClient::Release release() const
        {
            return {latestVersion, releaseURL, downloadURL, downloadName, downloadSize};
        }
    };

    static constexpr qint64 checkInterval = 86400;   // seconds

    // `client` is the update service; `currentVersion` the running one (empty reads as "0.0.0").
    UpdateChecker(AppSettings &settings, Scheduler &scheduler, UpdateServiceClient &client,
                  const QString &currentVersion, QObject *parent = nullptr);
    ~UpdateChecker() override;

    CheckState checkState() const { return m_state; }
    // False when this build names no update service: then nothing is ever checked.
    bool isConfigured() const;

    // Start-up, once per process: starts a check on the main queue when the last one started a
    // day ago or more, never did, or lies in the future. Returns at once. Does nothing in a build
    // without an update service.
    void checkIfDue();
    // Asks the update service and publishes the outcome; ignored while a check runs, and in a
    // build without an update service. The moment it starts is stored first, so a failed check
    // counts as the day's check too.
    void check();
    // Whether `latest` is a newer version than `current`: their dot-separated whole numbers
    // compared in order, a missing one counting as 0, other pieces ("beta", "rc1") left out.
    static bool isNewer(const QString &latest, const QString &current);
    static QString message(UpdateServiceClient::Failure failure);

Q_SIGNALS:
    // Every change of the state, in order.
    void checkStateChanged(const UpdateChecker::CheckState &state);

private:
    void setState(CheckState state);
    void finishCheck(UpdateServiceClient::FetchResult fetched);

    AppSettings &m_settings;
    Scheduler &m_scheduler;
    UpdateServiceClient &m_client;
    QString m_currentVersion;
    CheckState m_state;
    ScheduledWork m_dueCheck;
};

// The checker's state under the name the settings window uses.
using UpdateCheckState = UpdateChecker::CheckState;
