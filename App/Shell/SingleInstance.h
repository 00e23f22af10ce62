#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running app per user and data folder. The running app listens on a local socket in a
// folder only its user can enter; a second launch connects, hands over its "orbelle:" link (or
// nothing, just to say it was started) and ends.
//
// The exchange: the magic "ORBL", the message's length (4 bytes, big-endian, at most
// maxMessageBytes) and the message in UTF-8; the running app answers "OK <pid>\n". The listener
// takes connections only from processes of its own user (the peer's credentials), reads at most
// maxMessageBytes and drops a connection that does not finish within the read time limit. The
// message is only ever parsed as a link, never run.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxMessageBytes = 4096;
    static constexpr std::chrono::milliseconds readTimeLimit{2000};

    // The socket's path for a data folder: in $XDG_RUNTIME_DIR, else in an "orbelle-<uid>" folder
    // of the temporary directory, made with mode 0700. Empty when no folder can be trusted (not a
    // real folder, not ours, or open to others).
    static QString socketPath(const QString &storageDirectory);

    struct HandOffResult
    {
        enum class Kind { delivered, noInstance, refused };
        Kind kind = Kind::noInstance;
        qint64 pid = 0;          // delivered: the running app's process id, when it said
    };
    // Connects to the running app, sends the message and waits for its answer (at most
    // `timeLimit`; blocking, for the start of a process that then ends). noInstance when nothing
    // listens; refused when something answered wrongly, the socket is not ours or the message is
    // too long.
    static HandOffResult handOff(const QString &path, const QString &message,
                                 std::chrono::milliseconds timeLimit = std::chrono::milliseconds(2000));

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Listens on `path`, replacing a socket file left by an app that ended (call only while holding
    // the data folder's lock, so that no other app can be listening there). False when it could not.
    bool listen(const QString &path);
    QString path() const { return m_path; }

Q_SIGNALS:
    // A second launch's message (empty: it handed over no link). Main thread.
    void messageReceived(const QString &message);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    QString m_path;
};
