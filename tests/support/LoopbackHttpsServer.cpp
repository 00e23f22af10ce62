/*
 * Answers HTTPS requests on the loopback address with prepared responses and records what the
 * client asked for. The first server made in the process has openssl create a self-signed
 * certificate, which later ones share. Each connection gathers bytes until the request's headers
 * are complete; then answer() notes the path and headers, picks the response and closes the
 * connection. All of this runs from signals, so the thread that owns the server must keep its
 * event loop turning.
 */
#include "tests/support/LoopbackHttpsServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Filled as a whole or not at all; null members mean that no certificate could be made.
struct Credentials
{
    QString certificatePath;
    QSslCertificate certificate;
    QSslKey key;
};

// Made once per test process, removed with it.
const Credentials &credentials()
{
    // Declared before `made`, so it is created first and removed last, and the certificate file
    // stays on disk until the process ends.
    static QTemporaryDir folder;
    // Runs once, and a failure is remembered too: later servers do not try again.
    static const Credentials made = [] {
        Credentials result;
        if (!folder.isValid() || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            return result;
        const QString cert = folder.filePath(QStringLiteral("cert.pem"));
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // The key has no passphrase, so it can be read back without one. The alternative names
        // matter because clients compare the host of the URL, here an IP address, with them.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return result;
        QFile certFile(cert), keyFile(key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return result;
        result.certificatePath = cert;
        result.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        // The algorithm must match the "ec" key asked of openssl, or the key comes out null.
        result.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        return result;
    }();
    return made;
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(QObject *parent)
    : QObject(parent)
{
    const Credentials &made = credentials();
    if (made.certificate.isNull() || made.key.isNull())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(made.certificate);
    configuration.setPrivateKey(made.key);
    // The server asks its clients for no certificate; how a client checks the server is not
    // affected.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    m_server.setHandshakeTimeout(10000);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_server.hasPendingConnections()) {
            auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
            if (!socket)
                continue;
            // A request can arrive in several pieces, so each connection collects its own. The
            // slot below shares ownership of the buffer and keeps it alive.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // The blank line ends the headers. "GET /a HT" alone is kept until the rest
                // arrives; a request body is not waited for.
                if (buffer->contains("\r\n\r\n")) {
                    const QByteArray request = *buffer;
                    buffer->clear();
                    answer(socket, request);
                }
            });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // No port is given, so the system picks one and baseURL() reads it back.
    m_valid = m_server.listen(QHostAddress::LocalHost);
}

LoopbackHttpsServer::~LoopbackHttpsServer() = default;

QUrl LoopbackHttpsServer::baseURL() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()));
}

QList<QSslCertificate> LoopbackHttpsServer::certificates() const
{
    return {credentials().certificate};
}

QString LoopbackHttpsServer::certificatePath()
{
    return credentials().certificatePath;
}

void LoopbackHttpsServer::serve(const QByteArray &path, const QByteArray &body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    // Serving a path again replaces its response. The key is compared with the request's target as
    // sent, including any query.
    m_routes.insert(path, response);
}

void LoopbackHttpsServer::answer(QSslSocket *socket, const QByteArray &request)
{
    const QList<QByteArray> lines = request.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1". value() yields an empty path for a malformed line
    // where at() would fail.
    const QByteArray path = requestLine.value(1);
    requestedPaths.append(path);
    for (const QByteArray &line : lines) {
        // Header names match in any case, but the values are cut from the original line: 11 and 7
        // are the lengths of the names with their colons.
        const QByteArray lower = line.toLower();
        if (lower.startsWith("user-agent:"))
            userAgents.append(line.mid(11).trimmed());
        if (lower.startsWith("accept:"))
            accepts.append(line.mid(7).trimmed());
    }
    Response response;
    // A handler, once set, answers every path, so the routes and the 404 no longer apply.
    if (m_handler) {
        response = m_handler(path);
    } else if (m_routes.contains(path)) {
        response = m_routes.value(path);
    } else {
        response.status = 404;
        response.body = "not found";
        response.contentType = "text/plain";
    }
    // The request is already recorded, and the socket stays open without an answer.
    if (response.hang)
        return;
    // With a 10-byte body and a declared length of 100, the client gets 10 bytes and then the end
    // of the connection.
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    socket->flush();
    // Closes only after the bytes still waiting have been written.
    socket->disconnectFromHost();
}
