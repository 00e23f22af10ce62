#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

#include "App/Updates/UpdateServiceClient.h"

class QNetworkAccessManager;
class QNetworkReply;
class ReleaseArtifact;

// Installs a release: downloads its archive and signature with progress into a private folder of
// its own (mkdtemp; the archive created with mode 0600 at once), has the release artifact layer
// check the signature of that very open file, and that the signature names the version and file
// that were offered, before anything is unpacked; unpacks the same open file into a private
// staging folder beside the installed copy, checks that it holds the app's executable, starts the
// install step (which swaps the copies once this process has ended and starts the new one) and
// quits the app. The download is capped at the size the release names (256 MiB when it names
// none). The archive and the staging folder never outlive a failure. Main thread; the check and
// the unpacking run on a worker. Nothing of the network stack is made before the first install.
class AutoUpdater final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        enum class Kind { downloading, failed, idle, installing };
        Kind kind = Kind::idle;
        double progress = 0;    // downloading: the completed fraction, 0 to 1
        QString message;        // failed: shown to the user unchanged

        friend bool operator==(const State &, const State &) = default;
    };

    static constexpr std::chrono::milliseconds defaultStallTimeout{60000};
    static constexpr qint64 defaultMaxArchiveBytes = 256LL * 1024 * 1024;

    struct Environment
    {
        ReleaseArtifact *artifact = nullptr;
        QList<QSslCertificate> trustedCertificates;   // besides the system's
        std::function<void()> terminate;              // asks the app to quit
        QString temporaryFolder;                      // where the download's private folder is made
        qint64 processId = 0;                         // the process the install step waits for
        // A download that stops moving for this long has not finished.
        std::chrono::milliseconds stallTimeout = defaultStallTimeout;
    };

    explicit AutoUpdater(Environment environment, QObject *parent = nullptr);
    ~AutoUpdater() override;

    State state() const { return m_state; }
    // False where the running copy may not be replaced (a package manager's folder, a build tree,
    // no update key in this build): offer the release page instead.
    bool canInstall() const;

    // Starts an install of `release` from its archive (https; its signature is the same address
    // with ".minisig" appended) and returns at once. Ignored unless idle, so after a failure only the
    // release page is left in this process.
    void install(const UpdateServiceClient::Release &release);
    // Whether a signature's trusted comment names this release: "version=<version>
    // file=<fileName>", each once, other words ("timestamp:...") left aside.
    static bool namesRelease(const QByteArray &trustedComment, const QString &version, const QString &fileName);
    // Hands an https release page to the desktop's opener.
    bool openReleasePage(const QUrl &releaseURL);

Q_SIGNALS:
    void stateChanged(const AutoUpdater::State &state);

private:
    struct Prepared;
    void setState(State state);
    void fail(const QString &message);
    QNetworkReply *get(const QUrl &url);
    void downloadSignature();
    void prepare();
    void finishPreparing(const Prepared &prepared);
    void removeArchive();
    void finishDownload(QNetworkReply *reply);

    Environment m_environment;
    QNetworkAccessManager *m_network = nullptr;
    State m_state;
    UpdateServiceClient::Release m_release;
    QString m_downloadFolder;   // private: the archive lives in it
    QFile m_archive;
    qint64 m_maxBytes = defaultMaxArchiveBytes;
    qint64 m_received = 0;
    QByteArray m_signature;
    QPointer<QNetworkReply> m_reply;
};
