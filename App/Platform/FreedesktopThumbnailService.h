#pragma once

#include "App/Platform/ThumbnailService.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

class QDBusConnection;
class QDBusPendingCallWatcher;
class QTimer;

// The desktop's thumbnail service (org.freedesktop.thumbnails.Thumbnailer1
// on the session bus: tumbler and the other desktops' services), started by the bus on first use.
// Every call is asynchronous, and the session bus is waited for off the main thread (SessionBus);
// while it does not answer, requests answer false and a later one asks again. What the service supports (URI schemes with MIME types, and sizes)
// is asked once, on the first request; without a service every request answers false, and the
// service is not asked again during the run.
class FreedesktopThumbnailService final : public ThumbnailService
{
    Q_OBJECT
public:
    static constexpr const char *serviceName = "org.freedesktop.thumbnails.Thumbnailer1";
    static constexpr const char *objectPath = "/org/freedesktop/thumbnails/Thumbnailer1";
    static constexpr const char *interfaceName = "org.freedesktop.thumbnails.Thumbnailer1";
    // A job the service never finishes is given up after this long.
    static constexpr int jobTimeoutMs = 120'000;

    // On the session bus.
    explicit FreedesktopThumbnailService(QObject *parent = nullptr);
    // On `bus` (tests run a bus of their own).
    explicit FreedesktopThumbnailService(const QDBusConnection &bus, QObject *parent = nullptr);
    ~FreedesktopThumbnailService() override;

    void generate(const QString &path, const QStringList &mimeTypes, int pixels, Completion done) override;

    // The size to ask for: the smallest of `offered` that holds `pixels`, else the largest one.
    static QString flavorFor(int pixels, const QStringList &offered);

private Q_SLOTS:
    void handleReady(uint handle, const QStringList &uris);
    void handleError(uint handle, const QStringList &uris, int code, const QString &message);
    void handleFinished(uint handle);

private:
    struct Request
    {
        QString path;
        QStringList mimeTypes;
        int pixels = 0;
        Completion done;
    };
    struct Job
    {
        Completion done;
        bool ready = false;
        QTimer *timeout = nullptr;
    };
    // What the service said of a job before its handle was known to us.
    struct Early
    {
        bool ready = false;
        bool finished = false;
    };

    void connectToBus();
    void askCapabilities();
    void capabilitiesAnswered();
    void send(Request request);
    void finishJob(uint handle);
    static void answerLater(QObject *context, Completion done, bool made);

    std::unique_ptr<QDBusConnection> m_bus;   // none until connected
    enum class State { unasked, connecting, asking, available, unavailable };
    State m_state = State::unasked;
    QDBusPendingCallWatcher *m_supportedCall = nullptr;
    QDBusPendingCallWatcher *m_flavorsCall = nullptr;
    QSet<QString> m_supportedMimeTypes;   // of file URIs
    QStringList m_flavors;
    QList<Request> m_waiting;             // while the capabilities are asked
    QHash<uint, Job> m_jobs;
    QHash<uint, Early> m_early;
};
