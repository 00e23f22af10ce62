#include "App/Platform/couch/CouchTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

// The answers of one exchange, filled on the transport's thread.
struct Exchange
{
    std::mutex mutex;
    std::condition_variable done;
    qsizetype remaining = 0;
    QList<CouchTransport::Response> responses;
};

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

QList<CouchTransport::Response> CouchTransport::exchange(const QList<Request> &requests)
{
    if (requests.isEmpty())
        return {};
    auto exchange = std::make_shared<Exchange>();
    exchange->remaining = requests.size();
    exchange->responses.resize(requests.size());
    const qint64 timeout = m_timeout.count();
    QObject *context = m_context;
    QMetaObject::invokeMethod(m_context, [context, requests, exchange, timeout] {
        auto *network = context->findChild<QNetworkAccessManager *>();
        if (!network) {
            network = new QNetworkAccessManager(context);
            network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const Request &request = requests.at(i);
            QNetworkRequest networkRequest(request.url);
            networkRequest.setTransferTimeout(int(timeout));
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
            QObject::connect(reply, &QNetworkReply::finished, context, [reply, exchange, i] {
                Response response;
                response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                response.error = reply->error();
                if (reply->isOpen())
                    response.body = reply->readAll();
                response.retryAfter = reply->rawHeader("Retry-After");
                for (const auto &[name, value] : reply->rawHeaderPairs()) {
                    if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                        response.setCookies.append(value);
                }
                reply->deleteLater();
                const std::lock_guard locker(exchange->mutex);
                exchange->responses[i] = std::move(response);
                if (--exchange->remaining == 0)
                    exchange->done.notify_all();
            });
        }
    });
    std::unique_lock locker(exchange->mutex);
    exchange->done.wait(locker, [&] { return exchange->remaining == 0; });
    return std::move(exchange->responses);
}
