#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <functional>

class QTcpSocket;

// An HTTP server that misbehaves on purpose, for the sync tests and benchmarks: for each request
// it writes a head, then `filler` again and again up to `fillerBytes` (one piece every
// `intervalMs`, or as fast as the client takes them), then `tail`, and closes. It writes only while
// little is waiting in the socket, so it holds no large buffer itself; it stops at once when the
// client goes. It answers on the thread it was made on, whose event loop must run.
class StreamingCouchServer
{
public:
    struct Plan
    {
        QByteArray head;
        QByteArray filler;
        qint64 fillerBytes = 0;
        int intervalMs = 0;
        QByteArray tail;
    };
    explicit StreamingCouchServer(std::function<Plan(const QByteArray &path)> planFor);

    QUrl url() const;
    // Any thread.
    qint64 bytesSent() const { return m_sent; }
    int requestCount() const { return m_requests; }

    // A chunked answer: the head of a 200 with no declared length, a filler of `pieceBytes` spaces
    // in one chunk each (JSON allows them before a value), and `json` as the last chunk.
    static Plan chunkedJson(qint64 spaceBytes, const QByteArray &json, qsizetype pieceBytes = 64 * 1024);

private:
    void serve(QTcpSocket *socket);

    std::function<Plan(const QByteArray &path)> m_planFor;
    QTcpServer m_server;
    std::atomic<qint64> m_sent = 0;
    std::atomic<int> m_requests = 0;
};
