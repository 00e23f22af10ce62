#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QUrl>

#include <functional>

// An HTTPS server on the loopback address for tests, with a throw-away certificate made for the
// test run (trusted by whoever is handed certificates(), nobody else). One request per connection.
class LoopbackHttpsServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool hang = false;          // never answer: the client runs into its time limit
        qint64 declaredLength = -1; // Content-Length to send; larger than the body: a cut download
    };
    using Handler = std::function<Response(const QByteArray &path)>;

    explicit LoopbackHttpsServer(QObject *parent = nullptr);
    ~LoopbackHttpsServer() override;

    // False when no certificate could be made (openssl missing) or the server could not listen.
    bool isValid() const { return m_valid; }
    QUrl baseURL() const;
    QList<QSslCertificate> certificates() const;
    // The certificate's PEM file, for a process of its own to trust.
    static QString certificatePath();

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Serves `body` at `path`; other paths answer 404.
    void serve(const QByteArray &path, const QByteArray &body, int status = 200);

    QList<QByteArray> requestedPaths;
    QList<QByteArray> userAgents;
    QList<QByteArray> accepts;

private:
    void answer(QSslSocket *socket, const QByteArray &request);

    QSslServer m_server;
    bool m_valid = false;
    Handler m_handler;
    QHash<QByteArray, Response> m_routes;
};
