#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>

#include "App/Platform/DeviceOwnerAuth.h"
#include "App/Platform/WorkerThreads.h"

// Device-owner authentication through PAM for the user the app runs as. The service is
// "orbelle"; without a file of that name PAM uses the system's default stack ("other"), so
// whatever the system has set up there (the account password, a fingerprint reader) is what asks.
//
// The PAM conversation runs on a thread of its own: the main thread shows the stack's prompts in
// the prompter and never waits for the stack. A wrong password is asked again up to three times.
// While the stack works without waiting for the user, it must answer within `timeout`; otherwise
// the check counts as an error and its late answer is dropped. Typed passwords are copied once
// into the buffer PAM takes over and every other copy is wiped; nothing of them is logged.
class PamDeviceOwnerAuth final : public QObject, public DeviceOwnerAuth
{
    Q_OBJECT
public:
    static constexpr const char *serviceName = "orbelle";
    static constexpr int maximumTries = 3;

    struct Environment
    {
        // Shows the prompts; must outlive the backend. Required.
        CredentialPrompter *prompter = nullptr;
        // The account checked; empty: the user the app runs as.
        QString user;
        // A folder of PAM service files used instead of the system's (tests); empty: the system's.
        QString configDirectory;
        QString service = QString::fromLatin1(serviceName);
        std::chrono::milliseconds timeout{60000};
    };

    explicit PamDeviceOwnerAuth(Environment environment, QObject *parent = nullptr);
    ~PamDeviceOwnerAuth() override;

    // False only for an account whose password field is empty (nothing to ask for).
    bool canEvaluate() const override;
    // One check at a time: a second call while one runs answers `error` at once (the caller keeps
    // its button disabled while it waits, so this does not happen in the app).
    void evaluate(const QString &reason, std::function<void(Outcome)> reply) override;

    bool isEvaluating() const { return m_current != nullptr; }
    // The account checked.
    QString user() const;

    // One check's state, shared with its PAM thread.
    struct Session;
    // Steps the PAM thread hands to the main thread.
    void showPrompt(const std::shared_ptr<Session> &session, const CredentialPrompter::Request &request);
    void showMessage(const std::shared_ptr<Session> &session, const QString &message);

private:
    void abandon(const std::shared_ptr<Session> &session);
    // By value: the session may be the one `m_current` holds, which this resets.
    void finish(std::shared_ptr<Session> session, Outcome outcome);

    Environment m_env;
    std::shared_ptr<Session> m_current;
    // The checks' threads still running. Detached: a stack may wait for a finger and can't be
    // interrupted, so quitting waits for them only for a while.
    struct Threads
    {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    std::shared_ptr<Threads> m_threads = std::make_shared<Threads>();
    WorkerThreads::Registration m_stopAtQuit;
    QTimer m_timer;   // runs while the stack works without waiting for the user
    mutable std::optional<QString> m_processUser;
};
