/*
 * Finds the latest release by asking a primary and a fallback host in turn, then reads the JSON
 * answer. fetch() fills m_remaining with the hosts to ask, sendNext() takes one from it for each
 * request, and the reply's finished handler either ends the fetch or sends the next. All outcomes
 * go through finish(), which hands the result to the callback in m_done; a set m_done is what
 * marks a fetch as running. readReply() is separate and stateless: the caller passes it the
 * Response that a fetch delivered.
 */
#include "App/Updates/UpdateServiceClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/TlsStartup.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Support/Json.h"

using namespace Qt::StringLiterals;

namespace {

// Only https links are followed: the release page goes to the desktop's opener and the archive is
// downloaded, so a plain http link would let anybody on the way swap them.
std::optional<QUrl> httpsLink(const Json::Value &value)
{
    // The type check comes first because get<std::string>() throws on a JSON value of another
    // type.
    if (!value.is_string())
        return std::nullopt;
    const QUrl url(Json::fromStd(value.get<std::string>()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool isURL(const Json::Value &value)
{
    return value.is_string() && QUrl(Json::fromStd(value.get<std::string>()), QUrl::StrictMode).isValid()
        && !value.get<std::string>().empty();
}

} // namespace

// `settings` is kept as a reference, so it must outlive this object.
UpdateServiceClient::UpdateServiceClient(const UpdateConfiguration &configuration, AppSettings &settings,
                                         QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_primary(configuration.apiPrimaryBaseURL)
    , m_fallback(configuration.apiFallbackBaseURL)
    , m_userAgent(userAgent(configuration.appVersion))
    , m_trusted(configuration.trustedCertificates)
{
}

bool UpdateServiceClient::isConfigured() const
{
    return m_primary.isValid() && !m_primary.isEmpty();
}

UpdateServiceClient::~UpdateServiceClient()
{
    // With the callback dropped first, nothing reaches the caller during destruction. abort()
    // emits finished() synchronously, so the handler is disconnected before it.
    m_done = nullptr;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QList<QUrl> UpdateServiceClient::apiBaseURLs() const
{
    // Both orders hold both hosts, so the preference changes only who is asked first.
    if (m_settings.updatePreferFallbackHost.value())
        return {m_fallback, m_primary};
    return {m_primary, m_fallback};
}

void UpdateServiceClient::rememberAnsweringHost(const QUrl &baseURL)
{
    if (baseURL == m_fallback)
        m_settings.updatePreferFallbackHost.set(true);
    else if (baseURL == m_primary)
        m_settings.updatePreferFallbackHost.set(false);
}

QString UpdateServiceClient::userAgent(const QString &version)
{
    return u"Orbelle/"_s + (version.isEmpty() ? u"0"_s : version) + u" (Linux)"_s;
}

QUrl UpdateServiceClient::requestURL(const QUrl &baseURL)
{
    QUrl url = baseURL;
    QString path = url.path();
    // The paths "/api" and "/api/" both give "/api/v1/updates/latest", and an empty path gives
    // "/v1/updates/latest".
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + u"v1/updates/latest"_s);
    return url;
}

void UpdateServiceClient::fetch(std::function<void(FetchResult)> done)
{
    // An earlier fetch's callback gets its failure here, before m_done is replaced.
    cancel();
    m_done = std::move(done);
    m_remaining = apiBaseURLs();
    // A base URL that is not set is an empty QUrl and would give a request without a host.
    m_remaining.removeAll(QUrl());
    if (m_remaining.isEmpty()) {
        // Queued, so that the callback does not run inside fetch().
        QMetaObject::invokeMethod(this, [this] { finish(FetchResult::failure(Failure::unreachable)); },
                                  Qt::QueuedConnection);
        return;
    }
    // The first request of a run would load the TLS backend on this thread: wait for a worker to.
    TlsStartup::whenReady(this, [this, fetch = ++m_fetches] {
        // The wait may end after its fetch is over. If fetch 1 is waiting when fetch 2 replaces
        // it, m_fetches is 2, so the callback holding 1 sends nothing and the one holding 2 does.
        if (fetch == m_fetches && m_done && !m_remaining.isEmpty())
            sendNext();
    });
}

void UpdateServiceClient::cancel()
{
    if (!m_done)
        return;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Detached before the abort, whose finished() signal would otherwise start the next host.
        // As the handler no longer runs, the reply has to be scheduled for deletion here.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    finish(FetchResult::failure(Failure::unreachable));
}

void UpdateServiceClient::sendNext()
{
    // Callers make sure that m_remaining is not empty.
    const QUrl base = m_remaining.takeFirst();
    QNetworkRequest request(requestURL(base));
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    // The limit holds for each request, so with the default 15000 ms two silent hosts take about
    // 30 seconds.
    request.setTransferTimeout(int(m_timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!m_trusted.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Adds to the default authorities instead of replacing them.
        ssl.addCaCertificates(m_trusted);
        request.setSslConfiguration(ssl);
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, base] {
        // Deleted later because the reply is still emitting its signal.
        reply->deleteLater();
        if (m_reply != reply)
            return;
        m_reply = nullptr;
        // The attribute is set only once an HTTP status line has arrived; a refused connection
        // leaves it invalid.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            // An answer, even an error status: this host is up, the next one is not asked.
            rememberAnsweringHost(base);
            finish(Response{reply->readAll(), status.toInt()});
            return;
        }
        qCInfo(lcUpdates) << "update host" << base.host() << "not reached:" << reply->error();
        if (m_remaining.isEmpty())
            finish(FetchResult::failure(Failure::unreachable));
        else
            sendNext();
    });
}

void UpdateServiceClient::finish(FetchResult result)
{
    m_remaining.clear();
    // The callback is moved out and m_done cleared before the call, so the callback may start a
    // new fetch without that fetch cancelling this one. A second finish() finds no callback and
    // does nothing.
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(result));
}

UpdateServiceClient::ReadResult UpdateServiceClient::readReply(const Response &response)
{
    // A missing status code also compares unequal to 200 and ends here.
    if (response.statusCode != 200)
        return ReadResult::failure(Failure::serverError);
    auto parsed = Json::parse(response.body);
    // A body that is no JSON document (an error page, a captive portal) counts as not reached.
    if (!parsed || !(parsed->is_object() || parsed->is_array()))
        return ReadResult::failure(Failure::unreachable);
    const Json::Value &root = *parsed;
    // An array gets this far and is reported as unexpected, while a bare number or string was
    // already turned away above.
    if (!root.is_object())
        return ReadResult::failure(Failure::unexpectedReply);
    const auto tag = root.find("tag_name");
    const auto page = root.find("html_url");
    if (tag == root.end() || !tag->is_string() || page == root.end() || !isURL(*page))
        return ReadResult::failure(Failure::unexpectedReply);
    const auto releaseURL = httpsLink(*page);
    if (!releaseURL)
        return ReadResult::failure(Failure::unexpectedReply);

    Release release;
    release.releaseURL = *releaseURL;
    QString version = Json::fromStd(tag->get<std::string>());
    // "v1.4.0" becomes "1.4.0"; only one lower-case "v" is removed.
    if (version.startsWith(u'v'))
        version.remove(0, 1);
    release.latestVersion = version;

    const auto assets = root.find("assets");
    // One entry that is not an object makes the whole list unreadable. The release is still
    // returned, just without a download.
    bool assetsReadable = assets != root.end() && assets->is_array();
    if (assetsReadable) {
        for (const Json::Value &asset : *assets)
            assetsReadable = assetsReadable && asset.is_object();
    }
    if (assetsReadable) {
        for (const Json::Value &asset : *assets) {
            const auto name = asset.find("name");
            if (name == asset.end() || !name->is_string()
                || !Json::fromStd(name->get<std::string>()).endsWith(u".tar.zst"))
                continue;
            // The first archive decides alone.
            const auto link = asset.find("browser_download_url");
            // If this link is not https, downloadURL stays empty and later archives are not tried;
            // name and size are filled in only beside a link.
            if (link != asset.end())
                release.downloadURL = httpsLink(*link);
            if (release.downloadURL)
                release.downloadName = Json::fromStd(name->get<std::string>());
            const auto size = asset.find("size");
            // The size is optional: 1048576 is kept, while -1 or 12.5 leaves it unset.
            if (release.downloadURL && size != asset.end() && size->is_number_integer() && size->get<qint64>() >= 0)
                release.downloadSize = size->get<qint64>();
            break;
        }
    }
    return release;
}
