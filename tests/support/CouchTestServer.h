#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "App/Platform/couch/CouchCloudDatabase.h"

class CouchTransport;

// pouchdb-server, a server of CouchDB's protocol, run in memory on a free loopback port for the sync
// tests and benchmarks: started and stopped by its process id, with a server administrator made
// before anything else talks to it. scripts/setup installs it into the build tree.
class CouchTestServer
{
public:
    // The document size limit the server is started with.
    static constexpr qint64 maxDocumentBytes = 2'000'000;

    CouchTestServer();
    ~CouchTestServer();   // stops the server

    // The server's program: $ORBELLE_POUCHDB_SERVER, else where scripts/setup installs it.
    static QString program();
    // Starts the server; empty when it answers, else why not (with the end of its log).
    QString start();
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QUrl url() const { return m_url; }

    struct Answer
    {
        int status = 0;
        QByteArray body;
    };
    // A request as the server's administrator; `path` is encoded already.
    Answer admin(const QByteArray &method, const QByteArray &path, const QByteArray &body = {});

    // A user and a database of which that user is the only member, as an administrator makes them
    // for a new account. False when the server refused.
    bool addUser(const QString &name, const QString &password);
    bool addDatabase(const QString &name, const QStringList &members);
    // A device's configuration for that user and database, with `key` (a fresh one when empty).
    CouchCloudDatabase::Configuration configuration(const QString &database, const QString &user,
                                                    const QString &password, const QByteArray &key) const;
    // Live documents whose id begins with `prefix`.
    int liveDocumentCount(const QString &database, const QString &prefix);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QUrl m_url;
    std::unique_ptr<CouchTransport> m_transport;
};
