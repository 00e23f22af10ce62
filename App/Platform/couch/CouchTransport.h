#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QObject;
class QThread;

// HTTP exchanges with the sync server on a thread of the transport's own, where Qt Network works
// asynchronously. The calling thread (the sync engine's executor, never the main thread) hands
// requests over and waits for their answers. Redirects are not followed and no cookie jar, cache
// or stored credential is used: every request carries what it needs in its headers.
class CouchTransport
{
public:
    struct Request
    {
        QByteArray method = "GET";
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The largest answer body taken; a longer one is given up as it arrives (0: no bound).
        qint64 maxResponseBytes = 0;
        // How long it may go without a byte moving (0: the transport's own timeout).
        std::chrono::milliseconds transferTimeout{0};
    };
    // Why an answer was given up by the transport itself, whatever the server said.
    enum class Cut { none, tooLarge, tooSlow };
    struct Response
    {
        int status = 0;   // the HTTP status; 0 when no answer came
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QByteArray retryAfter;          // the Retry-After header, if any
        QList<QByteArray> setCookies;   // every Set-Cookie header
        Cut cut = Cut::none;            // given up: `body` is then empty
    };
    using Deadline = std::chrono::steady_clock::time_point;

    // `timeout`: how long a request may go without a byte moving before it is given up.
    explicit CouchTransport(std::chrono::milliseconds timeout);
    ~CouchTransport();
    CouchTransport(const CouchTransport &) = delete;
    CouchTransport &operator=(const CouchTransport &) = delete;

    // Sends every request at once and waits for all their answers, in the same order. Any thread
    // but the transport's own. Requests still unanswered at `deadline` are given up (tooSlow);
    // none is sent when it has passed already.
    QList<Response> exchange(const QList<Request> &requests, std::optional<Deadline> deadline = std::nullopt);
    Response exchange(const Request &request, std::optional<Deadline> deadline = std::nullopt)
    {
        return exchange(QList<Request>{request}, deadline).constFirst();
    }

    // A request whose answer is handed to a callback instead of waited for.
    class Call
    {
    public:
        virtual ~Call() = default;
        // Any thread. Once it returns the callback is not running and will not run; a request
        // still open is aborted.
        virtual void cancel() = 0;
    };
    // Sends the request and returns at once; `done` runs once, on the transport's thread, with the
    // answer, unless the call is cancelled first. `done` must not wait for the caller.
    std::shared_ptr<Call> start(const Request &request, std::function<void(const Response &)> done);

private:
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr;   // lives on m_thread, with the network access manager
};
