#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include "App/Updates/UpdateConfiguration.h"
#include "Kit/Support/Result.h"

class QNetworkAccessManager;
class QNetworkReply;
class AppSettings;

// The update service's wire format: one GET of "/v1/updates/latest" below a primary and a fallback
// base URL, the host that answered last asked first, and the reading of its reply into a release.
// Lives on the main thread; the requests run asynchronously through Qt Network and never block it.
// The network stack is set up with the first request, not before.
class UpdateServiceClient final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    enum class Failure { unreachable, serverError, unexpectedReply };
    // What a host answered; no status code when the response was not HTTP.
    struct Response
    {
        QByteArray body;
        std::optional<int> statusCode;
    };
    // The latest release. Both links are https.
    struct Release
    {
        QString latestVersion;
        QUrl releaseURL;
        std::optional<QUrl> downloadURL;   // the release archive, when the reply names one
        QString downloadName;              // the archive's file name, as its signature names it
        std::optional<qint64> downloadSize; // the archive's size in bytes, when the reply names it
    };
    using FetchResult = Result<Response, Failure>;
    using ReadResult = Result<Release, Failure>;

    UpdateServiceClient(const UpdateConfiguration &configuration, AppSettings &settings,
                        QObject *parent = nullptr);
    ~UpdateServiceClient() override;

    // Whether this build names an update service at all: without a primary base URL nothing is
    // ever asked.
    bool isConfigured() const;
    // The base URLs in the order to try them; reads the preference each time.
    QList<QUrl> apiBaseURLs() const;
    // Records which base URL answered; a URL that is neither changes nothing.
    void rememberAnsweringHost(const QUrl &baseURL);
    QString apiUserAgent() const { return m_userAgent; }
    // "Orbelle/<version> (Linux)"; an empty version reads as "0".
    static QString userAgent(const QString &version);
    // `baseURL` with the path component "v1/updates/latest" appended.
    static QUrl requestURL(const QUrl &baseURL);

    // Asks the hosts in order until one answers. A transport failure (no connection, TLS refused,
    // time limit) moves on to the next host; any response, whatever its status, ends the fetch and
    // makes its host the preferred one. `done` runs once, on this thread, after fetch has returned;
    // a fetch started while another runs cancels the earlier one.
    void fetch(std::function<void(FetchResult)> done);
    // Ends the running fetch as unreachable; the remaining hosts are not asked.
    void cancel();
    // The reply read into a release, or why not.
    static ReadResult readReply(const Response &response);

    // Tests: a shorter time limit per request.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    void sendNext();
    void finish(FetchResult result);

    AppSettings &m_settings;
    QUrl m_primary;
    QUrl m_fallback;
    QString m_userAgent;
    QList<QSslCertificate> m_trusted;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    QNetworkAccessManager *m_network = nullptr;

    QList<QUrl> m_remaining;
    QPointer<QNetworkReply> m_reply;
    std::function<void(FetchResult)> m_done;
    quint64 m_fetches = 0;   // counts fetch() calls: a request waiting for TLS belongs to the last
};
