/*
 * Carries one update from download to handover, each step starting the next: the archive, its
 * signature, the check and unpacking on a pool thread, then the install step and the request to
 * quit. Replies and the worker's result come back to the main thread, where the state changes.
 * Failures on the way end in fail(), which deletes the archive and leaves the updater in the
 * failed state. As install() acts only when idle, one object makes one attempt.
 */
#include "App/Updates/AutoUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include "App/Platform/Logging.h"
#include "App/Platform/ReleaseArtifact.h"
#include "App/Updates/UpdateConfiguration.h"
#include "Kit/Support/PrivateFiles.h"

using namespace Qt::StringLiterals;

namespace {

// A signature file is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxSignatureBytes = 64 * 1024;

const QString appNotFound = u"Could not find app in update package."_s;
const QString notFinished = u"The download did not finish."_s;
const QString tooLarge = u"The download is larger than the release."_s;
const QString otherRelease = u"The update is not the release that was offered."_s;

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

QString uuidName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// What the worker hands back: the staged copy, or why there is none.
struct AutoUpdater::Prepared
{
    bool ok = false;
    QString message;
    QString stagedFolder;
};

AutoUpdater::AutoUpdater(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    if (m_environment.temporaryFolder.isEmpty())
        m_environment.temporaryFolder = QDir::tempPath();
    if (m_environment.processId == 0)
        m_environment.processId = QCoreApplication::applicationPid();
}

AutoUpdater::~AutoUpdater()
{
    if (m_reply) {
        // abort() emits finished, which would run the download handlers on an object that is being
        // destroyed, so they are disconnected first.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    removeArchive();
}

bool AutoUpdater::canInstall() const
{
    return m_environment.artifact && m_environment.artifact->installLocation().replaceable;
}

void AutoUpdater::install(const UpdateServiceClient::Release &release)
{
    if (m_state.kind != State::Kind::idle)
        return;
    m_release = release;
    // Leaves idle before the checks, so even a refused address is seen as downloading and then
    // failed.
    setState(State{State::Kind::downloading, 0, {}});
    const QUrl archiveURL = release.downloadURL.value_or(QUrl());
    if (!isHttps(archiveURL)) {
        fail(u"The update's address is not secure."_s);
        return;
    }
    if (!canInstall()) {
        fail(u"Orbelle can't replace itself where it is installed. Get the new version from the release page."_s);
        return;
    }
    m_maxBytes = release.downloadSize.value_or(defaultMaxArchiveBytes);
    m_received = 0;

    // A folder nobody else can enter, and the archive ours alone from its first byte: nobody can
    // swap the bytes between the signature check and the unpacking.
    const auto folder = PrivateFiles::makeTemporaryFolder(m_environment.temporaryFolder, u"orbelle-update-"_s);
    if (!folder) {
        fail(folder.error());
        return;
    }
    m_downloadFolder = folder.value();
    const auto fd = PrivateFiles::createNewFile(QDir(m_downloadFolder).filePath(uuidName() + u".tar.zst"_s), 0600);
    if (!fd) {
        fail(fd.error());
        return;
    }
    // Opened for reading too, although it is only written here: the descriptor that prepare()
    // duplicates has the same access mode, and the worker reads through it. Once open, m_archive
    // owns the descriptor and closes it.
    if (!m_archive.open(fd.value(), QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd.value());
        fail(m_archive.errorString());
        return;
    }
    QNetworkReply *reply = get(archiveURL);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray data = reply->readAll();
        QString reason;
        // Tested before the write, so the file never grows past the limit. With a limit of 1000
        // and 900 received, a block of 100 is written, while one of 200 would make 1100 and is
        // refused.
        if (m_received + data.size() > m_maxBytes)
            reason = tooLarge;
        else if (m_archive.write(data) != data.size())
            reason = m_archive.errorString();
        m_received += data.size();
        if (!reason.isEmpty()) {
            // Disconnected first because abort() emits finished, and finishDownload() would then
            // report a second failure over this one. As that handler no longer runs, the reply has
            // to be scheduled for deletion here.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            fail(reason);
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // Qt gives a total of -1 when the size is unknown, and progress then stays at 0. With 50
        // of 200 bytes it becomes 0.25. The test of the state keeps a late signal from replacing
        // another state.
        if (m_state.kind == State::Kind::downloading && total > 0)
            setState(State{State::Kind::downloading, std::clamp(double(received) / double(total), 0.0, 1.0), {}});
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishDownload(reply); });
}

bool AutoUpdater::namesRelease(const QByteArray &trustedComment, const QString &version, const QString &fileName)
{
    QString signedVersion;
    QString signedFile;
    int versions = 0;
    int files = 0;
    // simplified() turns each run of white space into one space, so the split gives whole words. A
    // file name with a space in it can therefore never match.
    for (const QByteArray &word : trustedComment.simplified().split(' ')) {
        if (word.startsWith("version=")) {
            signedVersion = QString::fromUtf8(word.mid(8));
            ++versions;
        } else if (word.startsWith("file=")) {
            signedFile = QString::fromUtf8(word.mid(5));
            ++files;
        }
    }
    // For version "2.1" and file "a.tar.zst", the comment "version=2.1 file=a.tar.zst" matches. A
    // second "version=" word makes the count 2 and is refused, whatever its value. An empty
    // offered version is refused, as a bare "version=" would otherwise equal it.
    return versions == 1 && files == 1 && !version.isEmpty() && signedVersion == version && signedFile == fileName;
}

void AutoUpdater::finishDownload(QNetworkReply *reply)
{
    reply->deleteLater();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // Looked at before the network error, so that a refusal by the server is reported with its
    // number. Without any HTTP answer the attribute is invalid and the error below decides.
    if (statusAttribute.isValid() && status != 200) {
        fail(u"The update could not be downloaded (the server answered %1)."_s.arg(status));
        return;
    }
    // An answer that was cut off or stopped moving: the archive is incomplete, whatever else it is.
    const bool cut = error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::OperationCanceledError
        || error == QNetworkReply::TimeoutError || error == QNetworkReply::TemporaryNetworkFailureError
        || error == QNetworkReply::NetworkSessionFailedError || error == QNetworkReply::UnknownNetworkError;
    if (error != QNetworkReply::NoError) {
        // An error after a status of 200 means that the answer broke off. Only a failure before
        // any answer, and not counted as a cut, shows Qt's own text.
        fail(cut || statusAttribute.isValid() ? notFinished : reply->errorString());
        return;
    }
    // Takes whatever readyRead has not delivered, under the same limit.
    const QByteArray rest = reply->readAll();
    if (m_received + rest.size() > m_maxBytes) {
        fail(tooLarge);
        return;
    }
    // QFile buffers its writes. The flush puts every byte in the file before the worker reads it
    // through another descriptor.
    if (m_archive.write(rest) != rest.size() || !m_archive.flush()) {
        fail(m_archive.errorString());
        return;
    }
    m_received += rest.size();
    // Catches a short archive that ended without an error. For a named size of 1000, 999 bytes
    // fail here, while 1001 have already failed as too large, since that size is also the limit.
    // Without a named size this test is skipped.
    if (m_release.downloadSize && m_received != *m_release.downloadSize) {
        fail(notFinished);
        return;
    }
    downloadSignature();
}

bool AutoUpdater::openReleasePage(const QUrl &releaseURL)
{
    return isHttps(releaseURL) && m_environment.artifact && m_environment.artifact->openReleasePage(releaseURL);
}

QNetworkReply *AutoUpdater::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, u"Orbelle"_s);
    // A download that stops moving fails rather than leaving the dialog without a button.
    request.setTransferTimeout(int(m_environment.stallTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!m_environment.trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_environment.trustedCertificates);
        request.setSslConfiguration(ssl);
    }
    // Made with the first download, so that a run without one never sets up the network stack.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->get(request);
    // Remembers the latest request, archive or signature, so that the destructor can abort it.
    m_reply = reply;
    return reply;
}

void AutoUpdater::downloadSignature()
{
    QUrl url = m_release.downloadURL.value_or(QUrl());
    // Added to the path and not to the whole address, so a query stays behind the suffix.
    url.setPath(url.path() + u".minisig"_s);
    QNetworkReply *reply = get(url);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // One byte more than allowed is asked for, to tell a file of exactly 65536 bytes, which is
        // accepted, from a longer one, which gives 65537 and is refused.
        const QByteArray signature = reply->read(maxSignatureBytes + 1);
        // A status of 200 with an error is a broken transfer. With no answer at all the status
        // reads as 0 and falls to the next test.
        if (status == 200 && reply->error() != QNetworkReply::NoError) {
            fail(notFinished);
            return;
        }
        if (status != 200 || signature.size() > maxSignatureBytes) {
            fail(u"The update's signature could not be downloaded."_s);
            return;
        }
        m_signature = signature;
        prepare();
    });
}

void AutoUpdater::prepare()
{
    setState(State{State::Kind::installing, 0, {}});
    const InstallLocation location = m_environment.artifact->installLocation();
    ReleaseArtifact *artifact = m_environment.artifact;
    // The worker reads the very file that was written, through a descriptor of its own: nothing
    // at the archive's path is ever opened again.
    const int archive = ::fcntl(int(m_archive.handle()), F_DUPFD_CLOEXEC, 0);
    // Closes only m_archive's own descriptor, so the duplicate has to be taken before. The two
    // share one open file and its position, which stands at the end of what was written.
    m_archive.close();
    if (archive < 0) {
        fail(u"Could not read the downloaded update."_s);
        return;
    }
    // The worker gets copies and reads no member of the updater. The artifact is passed as a plain
    // pointer, so it has to live until the worker is done.
    const QByteArray signature = m_signature;
    const QString version = m_release.latestVersion;
    const QString fileName = m_release.downloadName;
    QPointer<AutoUpdater> self(this);
    QThreadPool::globalInstance()->start([artifact, archive, signature, version, fileName, location, self] {
        Prepared prepared;
        QString error;
        QByteArray comment;
        if (!artifact->verify(archive, signature, &comment, &error)) {
            prepared.message = error;
        } else if (!namesRelease(comment, version, fileName)) {
            // A genuine archive of another release (an older one offered as new, say).
            qCWarning(lcUpdates) << "update refused: its signature names another release";
            prepared.message = otherRelease;
        } else {
            const QFileInfo install(location.folder);
            // Made in the parent of the installed folder: for a folder named "orbelle" it is
            // ".orbelle-staging-" and six random characters.
            QTemporaryDir staging(install.absolutePath() + u"/."_s + install.fileName() + u"-staging-XXXXXX"_s);
            // The folder has to outlast this function when all goes well, so each failure from
            // here on removes it explicitly.
            staging.setAutoRemove(false);
            if (!staging.isValid()) {
                prepared.message = staging.errorString();
            } else if (!artifact->unpack(archive, staging.path(), &error)) {
                prepared.message = error;
                QDir(staging.path()).removeRecursively();
            } else {
                const QFileInfo executable(staging.path() + u'/' + location.executable);
                if (!executable.isFile() || !executable.isExecutable()) {
                    prepared.message = appNotFound;
                    QDir(staging.path()).removeRecursively();
                } else {
                    // The new copy takes the installed folder's place, so it takes its access too.
                    QFile::setPermissions(staging.path(), QFile::permissions(location.folder));
                    prepared.ok = true;
                    prepared.stagedFolder = staging.path();
                }
            }
        }
        ::close(archive);
        // Posted to the application and not to the updater, so that it still runs when the updater
        // is gone. In that case the staged copy has no other owner and is deleted here.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, prepared] {
            if (self)
                self->finishPreparing(prepared);
            else if (prepared.ok)
                QDir(prepared.stagedFolder).removeRecursively();
        }, Qt::QueuedConnection);
    });
}

void AutoUpdater::finishPreparing(const Prepared &prepared)
{
    // The worker is done with the archive, whether it succeeded or not.
    removeArchive();
    if (!prepared.ok) {
        fail(prepared.message);
        return;
    }
    const InstallLocation location = m_environment.artifact->installLocation();
    const QFileInfo install(location.folder);
    InstallStep step;
    step.processId = m_environment.processId;
    step.installFolder = location.folder;
    step.stagedFolder = prepared.stagedFolder;
    // Beside the installed folder, with a fresh UUID, so that it does not meet a backup left by an
    // earlier update.
    step.backupFolder = install.absolutePath() + u"/."_s + install.fileName() + u"-old-"_s + uuidName();
    step.executable = location.executable;
    step.releasePage = m_release.releaseURL;
    QString error;
    if (!m_environment.artifact->startInstall(step, &error)) {
        // fail() removes only the download, so the staged copy is deleted here.
        QDir(prepared.stagedFolder).removeRecursively();
        fail(error);
        return;
    }
    // The state stays "installing" while the app quits.
    if (m_environment.terminate)
        m_environment.terminate();
}

void AutoUpdater::fail(const QString &message)
{
    qCWarning(lcUpdates).noquote() << "update failed:" << message;
    // Done before the state changes, so that whoever hears of the failure finds the download
    // already deleted.
    removeArchive();
    setState(State{State::Kind::failed, 0, message});
}

void AutoUpdater::removeArchive()
{
    m_archive.close();
    // Allows repeated calls, such as finishPreparing() followed by fail(). It also matters for the
    // next step: a QDir made from an empty path means the current directory, which would then be
    // deleted with all it holds.
    if (m_downloadFolder.isEmpty())
        return;
    QDir(m_downloadFolder).removeRecursively();
    m_downloadFolder.clear();
}

void AutoUpdater::setState(State state)
{
    // Equal states are dropped, so repeated progress values send no signal. The new state is
    // stored before the signal, so a receiver that calls state() gets the same one.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
