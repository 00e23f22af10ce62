#include "App/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>

#include "App/Platform/Logging.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char magic[4] = {'O', 'R', 'B', 'L'};

// A folder of ours that no one else may enter: a real folder (not a link), owned by us, without
// any rights for group or others.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString privateFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QByteArray own = QFile::encodeName(QDir::tempPath() + u"/orbelle-"_s + QString::number(::getuid()));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

// Waits for the descriptor until the deadline; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return (entry.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

QString SingleInstance::socketPath(const QString &storageDirectory)
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(storageDirectory).toUtf8(),
                                                       QCryptographicHash::Sha256).toHex().left(16);
    return folder + u"/orbelle-"_s + QString::fromLatin1(digest) + u".sock"_s;
}

SingleInstance::HandOffResult SingleInstance::handOff(const QString &path, const QString &message,
                                                      std::chrono::milliseconds timeLimit)
{
    using Kind = HandOffResult::Kind;
    const QByteArray payload = message.toUtf8();
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address = {};
    if (path.isEmpty() || file.size() >= qsizetype(sizeof(address.sun_path)))
        return {Kind::noInstance};
    if (payload.size() > maxMessageBytes)
        return {Kind::refused};
    // Only a socket of our own user is spoken to.
    struct stat info = {};
    if (::lstat(file.constData(), &info) != 0)
        return {Kind::noInstance};
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return {Kind::refused};

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {Kind::noInstance};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return {Kind::noInstance};   // refused: a socket file left by an app that ended
        if (!waitFor(fd, POLLOUT, deadline))
            return {Kind::noInstance};
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return {Kind::noInstance};
    }

    QByteArray frame(magic, 4);
    const quint32 size = qToBigEndian(quint32(payload.size()));
    frame.append(reinterpret_cast<const char *>(&size), 4);
    frame.append(payload);
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitFor(fd, POLLOUT, deadline))
            continue;
        return {Kind::refused};
    }

    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 64) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            answer.append(buffer, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitFor(fd, POLLIN, deadline))
            continue;
        break;
    }
    if (!answer.startsWith("OK ") || !answer.contains('\n'))
        return {Kind::refused};
    bool ok = false;
    const qint64 pid = answer.mid(3, answer.indexOf('\n') - 3).toLongLong(&ok);
    return {Kind::delivered, ok ? pid : 0};
}

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString &path)
{
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcIsland).noquote() << "cannot listen for further launches:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Only processes of this user may hand anything over.
        ucred credentials = {};
        socklen_t length = sizeof(credentials);
        const int fd = int(socket->socketDescriptor());
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
            || credentials.uid != ::getuid()) {
            qCWarning(lcIsland) << "a connection from another user was refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(readTimeLimit);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (socket->property("orbelleDone").toBool())
        return;
    if (socket->bytesAvailable() < 8)
        return;
    const QByteArray header = socket->peek(8);
    const quint32 size = qFromBigEndian<quint32>(header.constData() + 4);
    if (!header.startsWith(QByteArray(magic, 4)) || size > quint32(maxMessageBytes)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < qint64(8 + size))
        return;
    socket->read(8);
    const QByteArray payload = socket->read(size);
    socket->setProperty("orbelleDone", true);
    socket->write("OK " + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(QString::fromUtf8(payload));
}
