#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// One running app per user and data folder. The running app listens on a local socket in a
// folder only its user can enter; a second launch connects, hands over its "orbelle:" link (or
// nothing, just to say it was started) and ends.
//
// The exchange: the magic "ORBL", the message's length (4 bytes, big-endian, at most
// maxMessageBytes) and the message in UTF-8; the running app answers "OK <pid>\n". The listener
// takes connections only from processes of its own user (the peer's credentials), serves at most
// maxConnections at once (further ones are closed at once), reads at most maxMessageBytes and drops
// a connection that does not finish within the read time limit. The message is only ever parsed as
// a link, never run.
//
// The listener outlives a flood: running out of file descriptors turns connections away but never
// closes the listening socket, and a socket file that went missing is made again.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxMessageBytes = 4096;
    static constexpr int maxConnections = 8;
    static constexpr std::chrono::milliseconds readTimeLimit{2000};
    // The whole hand-over of a second launch, every attempt included.
    static constexpr std::chrono::milliseconds handOffTimeLimit{3000};

    // The message as it is handed over and as a first launch takes it: cut to the longest start
    // whose UTF-8 fits maxMessageBytes, never inside a character.
    static QString boundedMessage(const QString &message);

    // The socket's path for a data folder: in $XDG_RUNTIME_DIR, else in an "orbelle-<uid>" folder
    // of the temporary directory, made with mode 0700 and used only while it is ours with exactly
    // that mode; else in the data folder itself (which the store keeps private). Empty when no
    // folder can be trusted (not a real folder, not ours, or open to others).
    static QString socketPath(const QString &storageDirectory);

    struct HandOffResult
    {
        enum class Kind {
            delivered,    // the running app took the message
            noInstance,   // nothing listens
            refused,      // something answered wrongly, the socket is not ours or the message is too long
            noAnswer,     // something listens but did not take the message within the time limit
        };
        Kind kind = Kind::noInstance;
        qint64 pid = 0;          // delivered: the running app's process id, when it said
    };
    // Connects to the running app, sends the message and waits for its answer, trying again while
    // the app is too busy to take the connection, all within `timeLimit` (blocking, for the start
    // of a process that then ends).
    static HandOffResult handOff(const QString &path, const QString &message,
                                 std::chrono::milliseconds timeLimit = handOffTimeLimit);

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Listens on `path`, replacing a socket file left by an app that ended (call only while holding
    // the data folder's lock, so that no other app can be listening there). False when it could
    // not; logged.
    bool listen(const QString &path);
    QString path() const { return m_path; }
    // Connections being read now.
    int connectionCount() const { return int(m_connections.size()); }

Q_SIGNALS:
    // A second launch's message (empty: it handed over no link). Main thread.
    void messageReceived(const QString &message);

private:
    bool openListener();
    void closeListener();
    void acceptPending();
    void pauseAccepting();
    void ensureListening();
    void serve(int fd);
    void readFrom(QLocalSocket *socket);
    void drop(QLocalSocket *socket);

    QString m_path;
    int m_listenFd = -1;
    int m_spareFd = -1;          // held in reserve, so a connection can be taken and closed at the limit
    QByteArray m_socketIdentity; // device and inode of the socket file we made
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_resume = nullptr;
    bool m_exhaustionReported = false;
    QHash<QLocalSocket *, bool> m_connections;   // socket -> its message was read
};
