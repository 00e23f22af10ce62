/*
 * Fetches a page, then its preview image, then its icon, on a worker thread, and hands the result
 * to a completion on the source's own thread. A fetch stores its completion under a number and
 * posts the URL to the worker. Each request there resolves the host, checks its addresses,
 * connects to a checked one, and goes through the same steps again for a redirect. The steps of
 * one fetch share a job whose `done` flag makes late callbacks return without effect. Completions
 * stay on the source's thread; only their numbers cross over.
 */
#include "App/Platform/NetworkLinkMetadataSource.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "App/Platform/LinkPageParser.h"

namespace {

bool isPublicIPv4(quint32 a)
{
    const auto in = [a](quint32 network, int bits) {
        // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case for zero
        // bits.
        const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
        return (a & mask) == network;
    };
    return !(in(0x00000000, 8)        // this network
             || in(0x0A000000, 8)     // private
             || in(0x64400000, 10)    // carrier-grade NAT
             || in(0x7F000000, 8)     // loopback
             || in(0xA9FE0000, 16)    // link-local
             || in(0xAC100000, 12)    // private
             || in(0xC0000000, 24)    // protocol assignments
             || in(0xC0A80000, 16)    // private
             || in(0xC6120000, 15)    // benchmarking
             || in(0xE0000000, 4)     // multicast
             || in(0xF0000000, 4));   // reserved, broadcast
}

// `url` with its host replaced by `address`, which was resolved from it.
QUrl addressedURL(QUrl url, const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    url.setHost(isV4 ? QHostAddress(v4).toString() : address.toString(), QUrl::StrictMode);
    return url;
}

// The Host header of `url`: its host, and its port when that is not the scheme's own.
QByteArray hostHeader(const QUrl &url)
{
    // The encoded form turns an international name into its ASCII form, so the conversion to
    // Latin-1 loses nothing.
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl returns an IPv6 host without brackets, but the header needs them to tell the address
    // from the port: [2001:db8::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme().toLower() == u"https" ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

// One fetch's steps on the worker thread: resolve and check, request, follow redirects, read capped.
class NetworkLinkMetadataSource::Worker : public QObject
{
public:
    explicit Worker(NetworkLinkMetadataSource &source)
        : m_source(source)
    {
    }

    void start(quint64 id, const QUrl &url);

private:
    // State of one fetch, kept alive by the callbacks that capture it. It is used on the worker's
    // thread only, so it needs no lock.
    struct Job
    {
        quint64 id = 0;
        QTimer *deadline = nullptr;
        // Becomes null by itself once the reply is deleted, so finish cannot reach a dead object.
        QPointer<QNetworkReply> reply;
        std::optional<LinkMetadata> metadata;   // set once the page was read
        LinkPageParser::Head head;
        QUrl pageURL;                           // where the page was read, after redirects
        bool done = false;
    };
    using Got = std::function<void(std::optional<QByteArray> body, QByteArray contentType, QUrl finalURL)>;

    QNetworkAccessManager &network();
    void get(const std::shared_ptr<Job> &job, const QUrl &url, qint64 cap, bool isPage, int redirectsLeft, Got got);
    void send(const std::shared_ptr<Job> &job, const QUrl &url, const QHostAddress &address, qint64 cap,
              bool isPage, int redirectsLeft, Got got);
    void pageRead(const std::shared_ptr<Job> &job, std::optional<QByteArray> body, const QByteArray &type,
                  const QUrl &finalURL);
    void fetchIcon(const std::shared_ptr<Job> &job);
    void finish(const std::shared_ptr<Job> &job);

    NetworkLinkMetadataSource &m_source;
    QNetworkAccessManager *m_network = nullptr;
};

QNetworkAccessManager &NetworkLinkMetadataSource::Worker::network()
{
    // Created on first use rather than in the constructor, which runs on the source's thread; the
    // first use comes from send, on the worker's thread.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // The addresses checked must be the ones connected to.
        m_network->setProxy(QNetworkProxy::NoProxy);
        // Each redirect must come back through get, where the new URL and its addresses are
        // checked.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *m_network;
}

void NetworkLinkMetadataSource::Worker::start(quint64 id, const QUrl &url)
{
    auto job = std::make_shared<Job>();
    job->id = id;
    job->deadline = new QTimer(this);
    job->deadline->setSingleShot(true);
    // One timer covers the whole job: page, redirects, image and icon. When it fires after the
    // page was read, the title and whatever else has arrived are still delivered.
    connect(job->deadline, &QTimer::timeout, this, [this, job] { finish(job); });
    // The timer must exist before get is called: a refused URL reports at once, and finish then
    // stops this timer.
    job->deadline->start(m_source.m_limits.timeLimit);
    get(job, url, m_source.m_limits.pageBytes, true, m_source.m_limits.maxRedirects,
        [this, job](std::optional<QByteArray> body, QByteArray type, QUrl finalURL) {
            pageRead(job, std::move(body), type, finalURL);
        });
}

void NetworkLinkMetadataSource::Worker::get(const std::shared_ptr<Job> &job, const QUrl &url, qint64 cap,
                                            bool isPage, int redirectsLeft, Got got)
{
    // A finished job drops the request without calling `got`, because its result has already been
    // sent.
    if (job->done)
        return;
    // Page, redirect target, image and icon all pass this test, so an image given as a data: or
    // file: URL counts as missing. Here `got` runs before get returns.
    if (!isFetchableURL(url)) {
        got(std::nullopt, {}, url);
        return;
    }
    // Every address the name has must be allowed: the connection may use any of them.
    QHostInfo::lookupHost(url.host(), this,
                          [this, job, url, cap, isPage, redirectsLeft, got](const QHostInfo &info) {
                              if (job->done)
                                  return;
                              // An empty list has to be refused explicitly, since the loop below
                              // would find nothing to object to.
                              bool allowed = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
                              for (const QHostAddress &address : info.addresses())
                                  allowed = allowed && m_source.isAllowedAddress(address);
                              if (!allowed) {
                                  got(std::nullopt, {}, url);
                                  return;
                              }
                              // Connect to the address just checked: a second lookup by the
                              // network stack could be answered with another one.
                              send(job, url, info.addresses().constFirst(), cap, isPage, redirectsLeft, got);
                          });
}

void NetworkLinkMetadataSource::Worker::send(const std::shared_ptr<Job> &job, const QUrl &url,
                                             const QHostAddress &address, qint64 cap, bool isPage, int redirectsLeft,
                                             Got got)
{
    QNetworkRequest request(addressedURL(url, address));
    // The site still sees its own name: in the Host header and, over TLS, in the server name and
    // the certificate check.
    request.setRawHeader("Host", hostHeader(url));
    request.setPeerVerifyName(url.host());
    // HTTP/2 names the site from the request's URL, which now holds the address.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Cookies are neither stored nor sent, so one fetch leaves no trace in the next.
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0 (X11; Linux) Orbelle"));
    request.setRawHeader("Accept", isPage ? QByteArrayLiteral("text/html,application/xhtml+xml;q=0.9,*/*;q=0.5")
                                          : QByteArrayLiteral("image/*"));
    QNetworkReply *reply = network().get(request);
    // Lets finish abort the transfer that is running; the steps run one after another, so one
    // reply at a time is enough.
    job->reply = reply;
    // The body and the flag below are shared by the three handlers of this reply and live as long
    // as their connections.
    auto body = std::make_shared<QByteArray>();
    auto stopped = std::make_shared<bool>(false);   // read enough: the rest is not wanted

    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cap, isPage, stopped] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An image announced larger than its limit is not read at all.
        if (!isPage && length.isValid() && length.toLongLong() > cap) {
            *stopped = true;
            // The flag is set before the abort because aborting can run the finished handler
            // before it returns.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, cap, isPage, stopped] {
        if (*stopped)
            return;
        // Reads at most one byte beyond the limit, which is how an overrun shows: with a limit of
        // 100 and 90 bytes held, up to 11 are read, and a size of 101 means too large.
        body->append(reply->read(cap + 1 - body->size()));
        const bool full = body->size() > cap;
        // A page is read until its head is over; everything after is body text.
        const bool headDone = isPage && (body->contains("</head>") || body->contains("</HEAD>")
                                         || body->contains("<body") || body->contains("<BODY"));
        if (full || headDone) {
            *stopped = true;
            // A cut page is still useful because its head comes first, so it is shortened to the
            // limit and kept.
            if (full && !isPage)
                body->clear();   // a cut image is no image
            else
                body->truncate(std::min<qint64>(body->size(), cap));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, job, reply, url, cap, isPage, redirectsLeft, got, body, stopped] {
                // Deleted later, not now, because this code runs inside one of the reply's own
                // signals.
                reply->deleteLater();
                if (job->done)
                    return;
                // Zero when no HTTP answer arrived, which fails the range test below.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
                if (status >= 300 && status < 400) {
                    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
                    const QUrl target = url.resolved(location);
                    // A redirect status without a target, such as 304, also ends here. With no
                    // redirects left the chain is given up.
                    if (location.isEmpty() || redirectsLeft <= 0 || !isAllowedRedirect(url, target)) {
                        got(std::nullopt, {}, url);
                        return;
                    }
                    get(job, target, cap, isPage, redirectsLeft - 1, got);
                    return;
                }
                // An abort of our own after enough was read shows up as a cancelled operation and
                // still counts as success. An abort by the deadline does not get this far, since
                // the job is done by then.
                const bool ok = (reply->error() == QNetworkReply::NoError
                                 || (*stopped && reply->error() == QNetworkReply::OperationCanceledError))
                    && status >= 200 && status < 300;
                if (!ok || body->isEmpty()) {
                    got(std::nullopt, type, url);
                    return;
                }
                got(*body, type, url);
            });
}

void NetworkLinkMetadataSource::Worker::pageRead(const std::shared_ptr<Job> &job, std::optional<QByteArray> body,
                                                 const QByteArray &type, const QUrl &finalURL)
{
    // Parameters are cut off, so "Text/HTML; charset=utf-8" compares as "text/html". A missing
    // type is accepted as a page.
    const QByteArray mime = type.split(';').value(0).trimmed().toLower();
    if (!body || (!mime.isEmpty() && mime != "text/html" && mime != "application/xhtml+xml")) {
        // The metadata is still unset at this point, so the completion receives none.
        finish(job);
        return;
    }
    job->pageURL = finalURL;
    job->head = LinkPageParser::parse(*body, type, finalURL);
    // From here on the fetch has a result: a failing image or icon, or the deadline, only leaves
    // the byte fields empty.
    job->metadata = LinkMetadata{job->head.title, {}, {}};
    if (!job->head.imageURL.isValid()) {
        fetchIcon(job);
        return;
    }
    get(job, job->head.imageURL, m_source.m_limits.imageBytes, false, m_source.m_limits.maxRedirects,
        [this, job](std::optional<QByteArray> image, QByteArray, QUrl) {
            // A failed image is no reason to stop; its field stays empty and the icon is tried
            // next.
            if (image)
                job->metadata->imageData = *image;
            fetchIcon(job);
        });
}

void NetworkLinkMetadataSource::Worker::fetchIcon(const std::shared_ptr<Job> &job)
{
    QUrl icon = job->head.iconURL;
    if (!icon.isValid()) {
        // The site's icon where browsers look for it without being told.
        icon = job->pageURL;
        icon.setPath(QStringLiteral("/favicon.ico"));
        icon.setQuery(QString());
        icon.setFragment(QString());
    }
    get(job, icon, m_source.m_limits.iconBytes, false, m_source.m_limits.maxRedirects,
        [this, job](std::optional<QByteArray> data, QByteArray, QUrl) {
            if (data)
                job->metadata->iconData = *data;
            finish(job);
        });
}

// Reached from the last step or from the deadline, whichever comes first; the second call returns
// at once, which keeps the completion from running twice.
void NetworkLinkMetadataSource::Worker::finish(const std::shared_ptr<Job> &job)
{
    if (job->done)
        return;
    // Must be set before the abort below, whose finished handler may run immediately and would
    // otherwise carry on with the next step.
    job->done = true;
    job->deadline->stop();
    // Deletion is deferred because this may be running inside the timer's own timeout signal.
    job->deadline->deleteLater();
    if (job->reply)
        job->reply->abort();   // its finished handler sees the job done
    const quint64 id = job->id;
    std::optional<LinkMetadata> metadata = job->metadata;
    NetworkLinkMetadataSource *source = &m_source;
    // Queued to the source, so the completion runs on its thread and not before fetch has
    // returned. Qt drops the call if the source is destroyed first.
    QMetaObject::invokeMethod(
        source, [source, id, metadata] { source->deliver(id, metadata); }, Qt::QueuedConnection);
}

NetworkLinkMetadataSource::NetworkLinkMetadataSource(Limits limits, QObject *parent)
    : LinkMetadataSource(parent)
    , m_limits(limits)
    , m_thread(new QThread)
    , m_worker(new Worker(*this))
{
    m_thread->setObjectName(QStringLiteral("com.orbelle.linkpreviews"));
    // Works only because the worker has no parent; Qt refuses to move an object that has one.
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // stop may therefore have run already when the destructor calls it again, and it must stand
    // being called twice.
    m_stopAtQuit = WorkerThreads::add([this](std::chrono::milliseconds limit) { return stop(limit); });
}

NetworkLinkMetadataSource::~NetworkLinkMetadataSource()
{
    // Waits without a limit: the thread object deleted next must not still be running, and the
    // worker uses this object by reference.
    stop(std::chrono::milliseconds::max());
    delete m_thread;
}

bool NetworkLinkMetadataSource::stop(std::chrono::milliseconds limit)
{
    // The worker and its network objects end on their own thread, before the source is gone.
    if (m_worker) {
        // Blocks until the worker is deleted, so stop must not be called from the worker's own
        // thread, where it would wait for itself. The pointer is cleared afterwards, so a second
        // call does not wait on an event loop that has ended.
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_worker = nullptr;
    }
    m_thread->quit();
    // False when the thread has not ended within the limit.
    return m_thread->wait(limit == std::chrono::milliseconds::max() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                                     : QDeadlineTimer(limit.count()));
}

void NetworkLinkMetadataSource::fetch(const QUrl &url, Completion done)
{
    const quint64 id = ++m_nextID;
    // Stored before the work is posted, so the answer always finds its completion.
    m_pending.insert(id, std::move(done));
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, id, url] { worker->start(id, url); }, Qt::QueuedConnection);
}

void NetworkLinkMetadataSource::deliver(quint64 id, std::optional<LinkMetadata> metadata)
{
    // Taken out of the table before it is called, so the completion may start another fetch. An
    // unknown number gives an empty function, which is skipped.
    const Completion done = m_pending.take(id);
    if (done)
        done(std::move(metadata));
}

// Called from the lookup handler on the worker's thread, so it must not touch state that belongs
// to the source's thread.
bool NetworkLinkMetadataSource::isAllowedAddress(const QHostAddress &address) const
{
    return isPublicAddress(address);
}

bool NetworkLinkMetadataSource::isFetchableURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // URLs that carry a user name or password are refused along with other schemes and empty
    // hosts.
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()
        && url.userName().isEmpty() && url.password().isEmpty();
}

// Moving from http to https is allowed, as is staying on http.
bool NetworkLinkMetadataSource::isAllowedRedirect(const QUrl &from, const QUrl &to)
{
    // What came over TLS does not send us on in the clear.
    return isFetchableURL(to)
        && !(from.scheme().compare(u"https", Qt::CaseInsensitive) == 0
             && to.scheme().compare(u"https", Qt::CaseInsensitive) != 0);
}

bool NetworkLinkMetadataSource::isPublicAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);   // also an IPv4-mapped IPv6 address
    if (isV4)
        return isPublicIPv4(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isMulticast()
        || address.isSiteLocal() || address == QHostAddress(QHostAddress::AnyIPv6))
        return false;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    // IPv4 reached through NAT64 (64:ff9b::/96) or 6to4 (2002::/16): judged by the IPv4 inside.
    static const QHostAddress nat64(QStringLiteral("64:ff9b::"));
    static const QHostAddress localNat64(QStringLiteral("64:ff9b:1::"));
    static const QHostAddress teredo(QStringLiteral("2001::"));
    static const QHostAddress discardOnly(QStringLiteral("100::"));
    // Translation to IPv4 inside this network (local-use NAT64), tunnels to any IPv4 address
    // (Teredo), and the discard-only block.
    if (address.isInSubnet(localNat64, 48) || address.isInSubnet(teredo, 32) || address.isInSubnet(discardOnly, 64))
        return false;
    if (address.isInSubnet(nat64, 96))
        return isPublicIPv4(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15]);
    // Here the IPv4 address follows the prefix directly: 2002:c0a8:101:: holds 192.168.1.1.
    if (v6[0] == 0x20 && v6[1] == 0x02)
        return isPublicIPv4(quint32(v6[2]) << 24 | quint32(v6[3]) << 16 | quint32(v6[4]) << 8 | v6[5]);
    // ::/8 holds the unspecified, loopback and IPv4-compatible forms.
    if (v6[0] == 0)
        return false;
    return true;
}
