/*
 * Serves scripted HTTP answers on a free loopback port, driven by socket signals. Once a
 * connection's request headers are complete, the callback turns the path into a plan, and one
 * closure sends the head, the filler and the tail. That closure runs again on a timer or whenever
 * the socket has written bytes, until the filler is used up.
 */
#include "tests/support/StreamingHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

StreamingCouchServer::StreamingCouchServer(std::function<Plan(const QByteArray &path)> planFor)
    : m_planFor(std::move(planFor))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QUrl StreamingCouchServer::url() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()));
}

// `pieceBytes` must be above zero. The space is rounded up to whole pieces: 100000 bytes in pieces
// of 65536 make two chunks, each 65545 bytes with its size line and line ends, so `fillerBytes` is
// 131090.
StreamingCouchServer::Plan StreamingCouchServer::chunkedJson(qint64 spaceBytes, const QByteArray &json,
                                                             qsizetype pieceBytes)
{
    const auto chunk = [](const QByteArray &bytes) -> QByteArray {
        return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    };
    Plan plan;
    plan.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    plan.filler = chunk(QByteArray(pieceBytes, ' '));
    // Whole chunks only: the filler is cut at fillerBytes.
    plan.fillerBytes = (spaceBytes + pieceBytes - 1) / pieceBytes * plan.filler.size();
    plan.tail = chunk(json) + "0\r\n\r\n";
    return plan;
}

void StreamingCouchServer::serve(QTcpSocket *socket)
{
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        // Headers may arrive in several reads. After the plan is made, further input is ignored:
        // one answer per connection.
        if (!request->contains("\r\n\r\n") || socket->property("planned").toBool())
            return;
        socket->setProperty("planned", true);
        ++m_requests;
        // "GET /db HTTP/1.1" gives "/db"; a request without a space gives an empty path.
        const QByteArray path = request->split(' ').value(1);
        auto plan = std::make_shared<Plan>(m_planFor(path));
        auto left = std::make_shared<qint64>(plan->fillerBytes);
        socket->write(plan->head);
        auto *pace = new QTimer(socket);
        const auto more = [this, socket, plan, left, pace] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                const QByteArray piece = plan->filler.left(qsizetype(std::min<qint64>(*left, plan->filler.size())));
                socket->write(piece);
                m_sent += piece.size();
                *left -= piece.size();
                // When paced, one piece goes out per tick.
                if (plan->intervalMs > 0)
                    return;
            }
            // Writing the tail raises `bytesWritten` again, so the mark keeps it from being sent
            // twice.
            if (*left <= 0 && !socket->property("ended").toBool()) {
                socket->setProperty("ended", true);
                pace->stop();
                socket->write(plan->tail);
                // Closes only after the waiting bytes are written.
                socket->disconnectFromHost();
            }
        };
        if (plan->intervalMs > 0) {
            QObject::connect(pace, &QTimer::timeout, socket, more);
            pace->start(plan->intervalMs);
        } else {
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        }
        // The first piece needs no tick or written bytes to set it off.
        more();
    });
}
