#include "App/Platform/couch/CouchTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// How much of an answer Qt may hold before the transport has taken it. Unbounded, Qt's network
// thread reads the socket as fast as the server writes and queues what it read for this thread,
// whose read handler may not run until the queue is drained: a server sending hundreds of
// megabytes had them all in memory before any bound was checked. With the cap, Qt stops reading
// the socket until the transport has taken what came, so the server waits and the bounds below
// are bounds on memory.
constexpr qint64 readBufferBytes = 256 * 1024;

// The answers of one exchange, filled on the transport's thread.
struct Exchange
{
    std::mutex mutex;
    std::condition_variable done;
    qsizetype remaining = 0;
    QList<CouchTransport::Response> responses;
};

// Sends one request as the server must see it: no cookies, no remembered login, no cache, only
// the request's own headers.
QNetworkReply *sendRequest(QNetworkAccessManager *network, const CouchTransport::Request &request, qint64 timeoutMs)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(timeoutMs));
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply *reply = request.body.isNull() && request.method == "GET"
                               ? network->get(networkRequest)
                               : network->sendCustomRequest(networkRequest, request.method, request.body);
    // Before the request starts on Qt's network thread, which takes the cap from the reply then.
    reply->setReadBufferSize(readBufferBytes);
    return reply;
}

// The network access manager of the transport's thread, made at its first request.
QNetworkAccessManager *networkOf(QObject *context)
{
    auto *network = context->findChild<QNetworkAccessManager *>();
    if (!network) {
        network = new QNetworkAccessManager(context);
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return network;
}

// How long a request may go without a byte moving: its own time, or the transport's.
qint64 transferTimeoutOf(const CouchTransport::Request &request, std::chrono::milliseconds transportTimeout)
{
    return request.transferTimeout.count() > 0 ? request.transferTimeout.count() : transportTimeout.count();
}

// What a reply has brought so far, read as it arrives so that a bound holds on what is kept in
// memory, not only on what is finally handed over.
struct Incoming
{
    QPointer<QNetworkReply> reply;
    QByteArray body;
    CouchTransport::Cut cut = CouchTransport::Cut::none;

    // Drops what came and ends the reply; its answer says why.
    void giveUp(CouchTransport::Cut why)
    {
        cut = why;
        body = QByteArray();
        reply->abort();
    }
};

// Collects the reply's body into `in` as it arrives; past `maxBytes` (0: no bound) the reply is given up.
void collectBody(QObject *context, const std::shared_ptr<Incoming> &in, qint64 maxBytes)
{
    QNetworkReply *reply = in->reply;
    // Set again once the answer's head is in: the first request of a new network access manager
    // can start before its cap reaches Qt's network thread, and then reads without one.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context,
                     [reply] { reply->setReadBufferSize(readBufferBytes); });
    if (maxBytes > 0) {
        // A declared length over the bound is refused before its body comes.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [in, reply, maxBytes] {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > maxBytes && !reply->isFinished())
                in->giveUp(CouchTransport::Cut::tooLarge);
        });
    }
    QObject::connect(reply, &QIODevice::readyRead, context, [in, reply, maxBytes] {
        if (in->cut != CouchTransport::Cut::none)
            return;
        in->body += reply->readAll();
        if (maxBytes > 0 && in->body.size() > maxBytes)
            in->giveUp(CouchTransport::Cut::tooLarge);
    });
}

// The answer of a finished reply, with the body collected into `in` (taken from it).
CouchTransport::Response responseOf(QNetworkReply *reply, Incoming &in)
{
    CouchTransport::Response response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    response.cut = in.cut;
    if (in.cut == CouchTransport::Cut::none) {
        response.body = std::move(in.body);
        if (reply->isOpen())
            response.body += reply->readAll();
    }
    in.body = QByteArray();
    response.retryAfter = reply->rawHeader("Retry-After");
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            response.setCookies.append(value);
    }
    return response;
}

} // namespace

CouchTransport::CouchTransport(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
    , m_thread(std::make_unique<QThread>())
    , m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("sync-http"));
    m_context->moveToThread(m_thread.get());
    // The context, with the network access manager it makes there, dies on the thread.
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

CouchTransport::~CouchTransport()
{
    m_thread->quit();
    m_thread->wait();
}

QList<CouchTransport::Response> CouchTransport::exchange(const QList<Request> &requests,
                                                        std::optional<Deadline> deadline)
{
    if (requests.isEmpty())
        return {};
    auto exchange = std::make_shared<Exchange>();
    exchange->remaining = requests.size();
    exchange->responses.resize(requests.size());
    if (deadline && *deadline <= std::chrono::steady_clock::now()) {
        for (Response &response : exchange->responses) {
            response.error = QNetworkReply::OperationCanceledError;
            response.cut = Cut::tooSlow;
        }
        return std::move(exchange->responses);
    }
    const std::chrono::milliseconds timeout = m_timeout;
    QObject *context = m_context;
    QMetaObject::invokeMethod(m_context, [context, requests, exchange, timeout, deadline] {
        QNetworkAccessManager *network = networkOf(context);
        QList<std::shared_ptr<Incoming>> incoming;
        for (qsizetype i = 0; i < requests.size(); ++i)
            incoming.append(std::make_shared<Incoming>());
        QTimer *limit = nullptr;
        if (deadline) {
            limit = new QTimer(context);
            limit->setSingleShot(true);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            limit->start(std::max<qint64>(0, left.count()));
            QObject::connect(limit, &QTimer::timeout, context, [incoming] {
                for (const std::shared_ptr<Incoming> &in : incoming) {
                    if (in->reply && !in->reply->isFinished())
                        in->giveUp(Cut::tooSlow);
                }
            });
        }
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const Request &request = requests.at(i);
            QNetworkReply *reply = sendRequest(network, request, transferTimeoutOf(request, timeout));
            const std::shared_ptr<Incoming> &in = incoming.at(i);
            in->reply = reply;
            collectBody(context, in, request.maxResponseBytes);
            QObject::connect(reply, &QNetworkReply::finished, context, [reply, exchange, in, i, limit] {
                Response response = responseOf(reply, *in);
                reply->deleteLater();
                const std::lock_guard locker(exchange->mutex);
                exchange->responses[i] = std::move(response);
                if (--exchange->remaining == 0) {
                    if (limit)
                        limit->deleteLater();
                    exchange->done.notify_all();
                }
            });
        }
    });
    std::unique_lock locker(exchange->mutex);
    exchange->done.wait(locker, [&] { return exchange->remaining == 0; });
    return std::move(exchange->responses);
}

namespace {

// One started request: its reply lives on the transport's thread; `lock` orders the callback
// against a cancel from another thread.
class StartedCall final : public CouchTransport::Call
{
public:
    std::mutex lock;
    bool cancelled = false;
    std::function<void(const CouchTransport::Response &)> done;
    QPointer<QObject> context;
    QPointer<QNetworkReply> reply;   // the transport's thread only

    void cancel() override
    {
        {
            const std::lock_guard locker(lock);
            if (cancelled)
                return;
            cancelled = true;
            done = nullptr;
        }
        if (!context)
            return;
        QPointer<QNetworkReply> *slot = &reply;
        // The reply belongs to the transport's thread: it is aborted there. The call object stays
        // alive until then through the shared pointer the lambda holds.
        QMetaObject::invokeMethod(context.data(), [slot, keep = keepAlive.lock()] {
            if (QNetworkReply *open = slot->data(); open && !open->isFinished())
                open->abort();
        });
    }

    std::weak_ptr<StartedCall> keepAlive;
};

} // namespace

std::shared_ptr<CouchTransport::Call> CouchTransport::start(const Request &request,
                                                           std::function<void(const Response &)> done)
{
    auto call = std::make_shared<StartedCall>();
    call->keepAlive = call;
    call->done = std::move(done);
    call->context = m_context;
    const qint64 timeout = transferTimeoutOf(request, m_timeout);
    QObject *context = m_context;
    QMetaObject::invokeMethod(m_context, [context, request, call, timeout] {
        {
            const std::lock_guard locker(call->lock);
            if (call->cancelled)
                return;
        }
        QNetworkReply *reply = sendRequest(networkOf(context), request, timeout);
        call->reply = reply;
        auto in = std::make_shared<Incoming>();
        in->reply = reply;
        collectBody(context, in, request.maxResponseBytes);
        QObject::connect(reply, &QNetworkReply::finished, context, [reply, in, call] {
            const Response response = responseOf(reply, *in);
            reply->deleteLater();
            const std::lock_guard locker(call->lock);
            if (call->cancelled || !call->done)
                return;
            const auto done = std::exchange(call->done, nullptr);
            done(response);
        });
    });
    return call;
}
