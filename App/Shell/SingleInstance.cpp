/*
 * Carries one message from a second launch to the app already running, over a Unix socket whose
 * path both derive from the data folder. The sending side is static and blocking: handOff()
 * repeats single attempts until one gives a result or a shared deadline passes. The listening side
 * runs on the event loop: a notifier wakes acceptPending(), serve() checks and registers each
 * connection, and readFrom() answers and emits once the whole frame is there. One timer, m_resume,
 * brings the listener back both after a pause and after a failed rebuild.
 */
#include "App/Shell/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include "App/Platform/Logging.h"
#include "Kit/Support/PrivateFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char magic[4] = {'O', 'R', 'B', 'L'};
// Connections the system holds for us while we are busy; a launch that finds them all taken
// tries again within its time limit.
constexpr int listenBacklog = 16;
// Out of descriptors and not even one connection could be taken and closed: wait this long.
constexpr std::chrono::milliseconds acceptPause{200};
constexpr std::chrono::milliseconds retryPause{50};

// A folder of ours that no one else may enter: a real folder (not a link), owned by us, without
// any rights for group or others.
bool isPrivateFolder(const QByteArray &path)
{
    // lstat looks at a link itself, so a link to a private folder fails the S_ISDIR test. For the
    // mode, 0700 & 077 is 0 and passes, while 0750 & 077 leaves 050 and fails.
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The shared temporary directory's folder is only trusted as we would have made it: ours, 0700.
// Anyone can make it first, with any owner or mode.
bool isOwnFallbackFolder(const QByteArray &path)
{
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    // Stricter than isPrivateFolder(): the mask keeps the set-id and sticky bits, so 01700 is
    // turned down as well as 0500.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

QString socketName(const QString &storageDirectory)
{
    // Both launches must arrive at the same name, so the path is cleaned first: "/a/b/" and
    // "/a//b" hash alike. Sixteen hex digits keep the name at 29 characters whatever the folder's
    // length, because socket addresses are short.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(storageDirectory).toUtf8(),
                                                       QCryptographicHash::Sha256).toHex().left(16);
    return u"orbelle-"_s + QString::fromLatin1(digest) + u".sock"_s;
}

bool fitsSocketAddress(const QString &path)
{
    // Strictly less, to leave room for the terminating zero: with Linux's 108-byte sun_path, at
    // most 107 encoded bytes fit. The memcpy calls into sun_path rely on this check having been
    // made.
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// Tries the candidates in a fixed order, so that two launches with the same environment choose the
// same folder. Returns an empty string when none will do, which socketPath() passes on.
QString privateFolder(const QString &storageDirectory, const QString &name)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QByteArray own = QFile::encodeName(QDir::tempPath() + u"/orbelle-"_s + QString::number(::getuid()));
    // An existing folder is no failure here, but it has to pass the same check as a new one.
    if (::mkdir(own.constData(), 0700) == 0 || errno == EEXIST) {
        if (isOwnFallbackFolder(own))
            return QFile::decodeName(own);
        qCWarning(lcIsland).noquote() << "the folder" << QFile::decodeName(own)
                                      << "is not this user's own private folder; the data folder is used instead";
    }
    // The data folder is the user's alone (the store makes it 0700), and both launches find it.
    const QString data = QDir::cleanPath(storageDirectory);
    // With the slash and the 29-character name, a data folder path of up to 77 bytes still fits a
    // 108-byte address.
    if (!PrivateFiles::makeFolder(data) || !isPrivateFolder(QFile::encodeName(data))
        || !fitsSocketAddress(data + u'/' + name))
        return {};
    return data;
}

// Waits for the descriptor until the deadline; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Worked out anew on every round, so a poll interrupted by a signal does not start the
        // full wait again. The cast rounds down: less than a millisecond left counts as time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        // poll also reports errors and hang-ups that were not asked for; alone they make this
        // false.
        if (ready > 0)
            return (entry.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

QByteArray identityOf(const struct stat &info)
{
    // The separator keeps pairs apart: device 1 with inode 23 gives "1:23", device 12 with inode 3
    // gives "12:3".
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
}

using Kind = SingleInstance::HandOffResult::Kind;

// One attempt: a result, or none when the app was too busy to take the connection or closed it
// unanswered (a flood's overflow) and another attempt may do.
std::optional<SingleInstance::HandOffResult> attemptHandOff(const QByteArray &file, const QByteArray &frame,
                                                             std::chrono::steady_clock::time_point deadline)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SingleInstance::HandOffResult{Kind::noInstance};
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    // The socket is non-blocking, so connect returns at once and the deadline governs any waiting.
    // The address was zeroed, which terminates the copied path.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (errno == EAGAIN)
            return std::nullopt;   // its queue of waiting connections is full
        if (errno != EINPROGRESS)
            return SingleInstance::HandOffResult{Kind::noInstance};   // a socket file left by an app that ended
        if (!waitFor(fd, POLLOUT, deadline))
            return SingleInstance::HandOffResult{Kind::noAnswer};
        // Becoming writable only says that the connect has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return SingleInstance::HandOffResult{Kind::noInstance};
    }

    qsizetype sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end this process. A send may take only part of the frame, hence
        // the running offset.
        const ssize_t n = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline))
                return SingleInstance::HandOffResult{Kind::noAnswer};
            continue;
        }
        return std::nullopt;   // closed on us
    }

    QByteArray answer;
    // The answer may come in pieces. Reading stops at the newline, at 64 bytes or more, or when
    // the other side closes, so a peer that never sends a newline cannot keep the loop going.
    while (!answer.contains('\n') && answer.size() < 64) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            answer.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLIN, deadline))
                return SingleInstance::HandOffResult{Kind::noAnswer};
            continue;
        }
        break;
    }
    if (answer.isEmpty())
        return std::nullopt;   // closed unanswered
    // Bytes did arrive but are not the expected line, so another attempt is not made.
    if (!answer.startsWith("OK ") || !answer.contains('\n'))
        return SingleInstance::HandOffResult{Kind::refused};
    bool ok = false;
    // For "OK 1234\n" the newline is at index 7, so mid(3, 4) yields "1234". Text that is not a
    // number still counts as delivered, with pid 0.
    const qint64 pid = answer.mid(3, answer.indexOf('\n') - 3).toLongLong(&ok);
    return SingleInstance::HandOffResult{Kind::delivered, ok ? pid : 0};
}

} // namespace

// Adds up the UTF-8 width character by character and cuts before the first one that would pass the
// limit. After 4094 ASCII characters a four-byte emoji would make 4098 bytes, so the result ends
// at 4094 and both halves of the surrogate pair are left out.
QString SingleInstance::boundedMessage(const QString &message)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < message.size();) {
        const bool pair = message.at(i).isHighSurrogate() && i + 1 < message.size()
            && message.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(message.at(i), message.at(i + 1))
                                   : message.at(i).unicode();
        // A lone surrogate is encoded as U+FFFD: three bytes, as the code unit itself would take.
        const int width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + width > maxMessageBytes)
            return message.left(i);
        bytes += width;
        i += pair ? 2 : 1;
    }
    return message;
}

QString SingleInstance::socketPath(const QString &storageDirectory)
{
    const QString name = socketName(storageDirectory);
    const QString folder = privateFolder(storageDirectory, name);
    if (folder.isEmpty())
        return {};
    return folder + u'/' + name;
}

// Checks everything that needs no connection first, then builds the frame once and sends the same
// bytes on each attempt.
SingleInstance::HandOffResult SingleInstance::handOff(const QString &path, const QString &message,
                                                      std::chrono::milliseconds timeLimit)
{
    const QByteArray payload = message.toUtf8();
    const QByteArray file = QFile::encodeName(path);
    if (path.isEmpty() || !fitsSocketAddress(path))
        return {Kind::noInstance};
    // Refused rather than cut: shortening is boundedMessage()'s work, to be done by the caller
    // beforehand.
    if (payload.size() > maxMessageBytes)
        return {Kind::refused};
    // Only a socket of our own user is spoken to.
    struct stat info = {};
    if (::lstat(file.constData(), &info) != 0)
        return {Kind::noInstance};
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return {Kind::refused};

    QByteArray frame(magic, 4);
    // A five-byte message has the length bytes 00 00 00 05 and makes a frame of 13 bytes; an empty
    // one is just the 8-byte header.
    const quint32 size = qToBigEndian(quint32(payload.size()));
    frame.append(reinterpret_cast<const char *>(&size), 4);
    frame.append(payload);
    // One deadline for all attempts, so that retries do not add up to more than the caller's
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    for (;;) {
        if (const auto result = attemptHandOff(file, frame, deadline))
            return *result;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return {Kind::noAnswer};
        // Sleeps no longer than the time left. With the default 3000 ms and pauses of 50 ms there
        // are about 60 attempts at most.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, retryPause));
    }
}

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
    , m_resume(new QTimer(this))
{
    m_resume->setSingleShot(true);
    connect(m_resume, &QTimer::timeout, this, [this] {
        // The socket is checked before accepting, since its file may have gone during the pause.
        // If it cannot be rebuilt there is no notifier, acceptPending() returns at once, and the
        // timer is already set for another try.
        ensureListening();
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptPending();
    });
}

SingleInstance::~SingleInstance()
{
    // Needs m_path and the stored identity to decide whether the socket file may be removed. Open
    // connections are children of this object and go with it.
    closeListener();
    if (m_spareFd >= 0)
        ::close(m_spareFd);
}

bool SingleInstance::listen(const QString &path)
{
    if (path.isEmpty() || !fitsSocketAddress(path)) {
        qCWarning(lcIsland) << "cannot listen for further launches: no private folder for the socket";
        return false;
    }
    // Must come before m_path changes, because the old socket file is looked up under the old
    // path.
    closeListener();
    m_path = path;
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!openListener()) {
        // An empty path also switches off ensureListening(), so a failed listen() is not retried
        // in the background.
        m_path.clear();
        return false;
    }
    return true;
}

// Sets the members only once every step has succeeded; on failure m_listenFd stays -1. Callers
// must have closed the previous listener and checked the path's length.
bool SingleInstance::openListener()
{
    const QByteArray file = QFile::encodeName(m_path);
    // A socket left by an app that ended; anything else at the path is not ours to remove.
    struct stat info = {};
    // bind fails on a path that already exists, even if nobody listens there, so an old socket
    // file has to go first. A failing lstat is taken to mean that the path is free.
    if (::lstat(file.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || ::unlink(file.constData()) != 0) {
            qCWarning(lcIsland).noquote() << "cannot listen for further launches: something else is at" << m_path;
            return false;
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        qCWarning(lcIsland).noquote() << "cannot listen for further launches:" << QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    // The folder is private already; the socket's own mode is set outright, whatever the umask.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::chmod(file.constData(), 0600) != 0 || ::listen(fd, listenBacklog) != 0
        || ::lstat(file.constData(), &info) != 0) {
        qCWarning(lcIsland).noquote() << "cannot listen for further launches:" << QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    // Taken from the file after bind, so that later checks can tell this socket from another one
    // created under the same path.
    m_socketIdentity = identityOf(info);
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::closeListener()
{
    // The notifier goes before its descriptor is closed, as the system may give the same number to
    // another file.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // Only the socket we made: another app may have taken the path since.
        struct stat info = {};
        const QByteArray file = QFile::encodeName(m_path);
        if (::lstat(file.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && identityOf(info) == m_socketIdentity)
            ::unlink(file.constData());
    }
}

// Compares the file at the path with the one this object made. A mismatch means new launches can
// no longer reach the old listener, even though its descriptor is still open, so it is closed and
// a new one is made.
void SingleInstance::ensureListening()
{
    if (m_path.isEmpty())
        return;
    struct stat info = {};
    const bool present = ::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
        && identityOf(info) == m_socketIdentity;
    if (present && m_listenFd >= 0)
        return;
    qCWarning(lcIsland) << "the socket for further launches was gone; listening again";
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    // Tries again after 200 ms * 5 = 1 s; the timer's handler calls this method, so the attempts
    // go on until one succeeds.
    if (!openListener())
        m_resume->start(acceptPause * 5);
}

// While a connection waits, the listening descriptor stays readable and the notifier would fire
// without end. It is therefore switched off until m_resume turns it on again.
void SingleInstance::pauseAccepting()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_resume->start(acceptPause);
}

void SingleInstance::acceptPending()
{
    if (m_listenFd < 0)
        return;
    for (;;) {
        // The flags are given again because on Linux an accepted socket does not inherit them from
        // the listener. The listener itself is non-blocking, so an empty queue ends the loop with
        // EAGAIN instead of hanging the main thread.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            serve(fd);
            continue;
        }
        // Kept at once, since later calls such as logging or close may overwrite errno.
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            break;
        // These concern one call or one connection, not the listener, so the next connection is
        // tried.
        if (error == EINTR || error == ECONNABORTED || error == EPROTO)
            continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // Out of descriptors: the listener stays. The reserve descriptor makes room to take one
            // waiting connection and close it, so that a flood drains instead of waking us forever.
            if (!m_exhaustionReported) {
                qCWarning(lcIsland).noquote() << "out of file descriptors; further launches are turned away for now:"
                                              << QString::fromLocal8Bit(std::strerror(error));
                m_exhaustionReported = true;
            }
            if (m_spareFd >= 0) {
                ::close(m_spareFd);
                m_spareFd = -1;
                const int turnedAway = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (turnedAway >= 0)
                    ::close(turnedAway);
                m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                // Goes on only if a connection was removed and the reserve is back. Otherwise
                // another round could make no progress, and accepting pauses.
                if (turnedAway >= 0 && m_spareFd >= 0)
                    continue;
            }
            pauseAccepting();
            return;
        }
        // The listening socket itself failed: make it again.
        qCWarning(lcIsland).noquote() << "the socket for further launches failed:" << QString::fromLocal8Bit(std::strerror(error));
        delete m_notifier;
        m_notifier = nullptr;
        ::close(m_listenFd);
        m_listenFd = -1;
        ensureListening();
        return;
    }
    // The queue has been emptied, so the shortage is over: the next one is logged again, and the
    // socket file is checked.
    if (m_exhaustionReported) {
        m_exhaustionReported = false;
        ensureListening();
    }
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void SingleInstance::serve(int fd)
{
    // Only processes of this user may hand anything over, and only a few at once: a flood of
    // idle connections must not take every descriptor.
    ucred credentials = {};
    // SO_PEERCRED reports the user of the connecting process as the kernel knows it, not as the
    // peer claims.
    socklen_t length = sizeof(credentials);
    if (m_connections.size() >= maxConnections
        || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || credentials.uid != ::getuid()) {
        // Connections over the limit are closed without a log line, so a flood does not fill the
        // log.
        if (m_connections.size() < maxConnections)
            qCWarning(lcIsland) << "a connection from another user was refused";
        ::close(fd);
        return;
    }
    auto *socket = new QLocalSocket(this);
    // From success on the QLocalSocket owns the descriptor; only on failure is it closed by hand.
    if (!socket->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    // Must precede readFrom(), which treats a socket missing from the table as already read.
    m_connections.insert(socket, false);
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, socket] { drop(socket); });
    // Runs from the start of the connection and is not restarted by incoming data, so a peer
    // sending a byte at a time still has only 2 s in all. As a child of the socket the timer goes
    // with it.
    limit->start(readTimeLimit);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // Queued, because readFrom() itself closes the socket and must finish before drop() takes it
    // away.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); }, Qt::QueuedConnection);
    readFrom(socket);
}

void SingleInstance::drop(QLocalSocket *socket)
{
    // The time limit, a bad header and the disconnect can each lead here; only the first call
    // finds the entry.
    if (!m_connections.remove(socket))
        return;
    // Cut off first, so that abort() does not call back into this object. Deletion is deferred
    // because drop() may be running inside a signal of the socket or its timer.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Called for each arrival until the frame is complete; until then nothing is taken out of the
// socket's buffer.
void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (m_connections.value(socket, true))
        return;
    if (socket->bytesAvailable() < 8)
        return;
    // Only peeked at, so that the next call finds the header again if the message is still
    // incomplete.
    const QByteArray header = socket->peek(8);
    const quint32 size = qFromBigEndian<quint32>(header.constData() + 4);
    // The length is checked before waiting for the message: 4097 is dropped at once. It also keeps
    // 8 + size at 4104 or less, so the sum below cannot overflow.
    if (!header.startsWith(QByteArray(magic, 4)) || size > quint32(maxMessageBytes)) {
        drop(socket);
        return;
    }
    if (socket->bytesAvailable() < qint64(8 + size))
        return;
    socket->read(8);
    const QByteArray payload = socket->read(size);
    // Marked before answering, so that any further data from this peer is ignored and the message
    // is emitted once.
    m_connections.insert(socket, true);
    socket->write("OK " + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    socket->flush();
    // Closes after pending output has been written; the queued disconnected signal then leads to
    // drop().
    socket->disconnectFromServer();
    // Comes last, so the other launch has its answer under way before receivers start on the
    // message.
    Q_EMIT messageReceived(QString::fromUtf8(payload));
}
