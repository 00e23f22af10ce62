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

#include "App/Platform/Logging.h"
#include "App/Platform/ReleaseArtifact.h"
#include "App/Platform/x11/LinuxReleaseArtifact.h"
#include "App/Updates/UpdateConfiguration.h"

using namespace Qt::StringLiterals;

namespace {

// A signature file is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxSignatureBytes = 64 * 1024;

const QString appNotFound = u"Could not find app in update package."_s;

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
    , m_network(new QNetworkAccessManager(this))
{
    if (m_environment.temporaryFolder.isEmpty())
        m_environment.temporaryFolder = QDir::tempPath();
    if (m_environment.processId == 0)
        m_environment.processId = QCoreApplication::applicationPid();
}

AutoUpdater::~AutoUpdater()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    removeArchive();
}

AutoUpdater &AutoUpdater::shared()
{
    static auto *updater = [] {
        const UpdateConfiguration configuration = UpdateConfiguration::build();
        static LinuxReleaseArtifact artifact(configuration.publicKey);
        Environment environment;
        environment.artifact = &artifact;
        environment.trustedCertificates = configuration.trustedCertificates;
        // exit(), not quit(): quit() first asks every window to close, and a window may refuse.
        environment.terminate = [] { QCoreApplication::exit(0); };
        const InstallLocation location = artifact.installLocation();
        if (!location.replaceable)
            qCInfo(lcUpdates).noquote() << "updates open the release page:" << location.reason;
        return new AutoUpdater(std::move(environment));
    }();
    return *updater;
}

bool AutoUpdater::canInstall() const
{
    return m_environment.artifact && m_environment.artifact->installLocation().replaceable;
}

void AutoUpdater::install(const QUrl &archiveURL, const QUrl &releaseURL)
{
    if (m_state.kind != State::Kind::idle)
        return;
    m_archiveURL = archiveURL;
    m_releaseURL = releaseURL;
    setState(State{State::Kind::downloading, 0, {}});
    if (!isHttps(archiveURL)) {
        fail(u"The update's address is not secure."_s);
        return;
    }
    if (!canInstall()) {
        fail(u"Orbelle can't replace itself where it is installed. Get the new version from the release page."_s);
        return;
    }

    m_archive.setFileName(QDir(m_environment.temporaryFolder).filePath(uuidName() + u".tar.zst"_s));
    if (!m_archive.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(m_archive.errorString());
        return;
    }
    m_archive.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QNetworkReply *reply = get(archiveURL);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray data = reply->readAll();
        if (m_archive.write(data) != data.size()) {
            const QString reason = m_archive.errorString();
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            fail(reason);
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_state.kind == State::Kind::downloading && total > 0)
            setState(State{State::Kind::downloading, std::clamp(double(received) / double(total), 0.0, 1.0), {}});
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            fail(reply->errorString());
            return;
        }
        if (status != 200) {
            fail(u"The update could not be downloaded (the server answered %1)."_s.arg(status));
            return;
        }
        const QByteArray rest = reply->readAll();
        if (m_archive.write(rest) != rest.size() || !m_archive.flush()) {
            fail(m_archive.errorString());
            return;
        }
        m_archive.close();
        downloadSignature();
    });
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
    request.setTransferTimeout(int(stallTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!m_environment.trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_environment.trustedCertificates);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    return reply;
}

void AutoUpdater::downloadSignature()
{
    QUrl url = m_archiveURL;
    url.setPath(url.path() + u".minisig"_s);
    QNetworkReply *reply = get(url);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray signature = reply->read(maxSignatureBytes + 1);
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
    const QString archive = m_archive.fileName();
    const QByteArray signature = m_signature;
    QPointer<AutoUpdater> self(this);
    QThreadPool::globalInstance()->start([artifact, archive, signature, location, self] {
        Prepared prepared;
        QString error;
        if (!artifact->verify(archive, signature, &error)) {
            prepared.message = error;
        } else {
            const QFileInfo install(location.folder);
            QTemporaryDir staging(install.absolutePath() + u"/."_s + install.fileName() + u"-staging-XXXXXX"_s);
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
    step.backupFolder = install.absolutePath() + u"/."_s + install.fileName() + u"-old-"_s + uuidName();
    step.executable = location.executable;
    step.releasePage = m_releaseURL;
    QString error;
    if (!m_environment.artifact->startInstall(step, &error)) {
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
    removeArchive();
    setState(State{State::Kind::failed, 0, message});
}

void AutoUpdater::removeArchive()
{
    if (m_archive.fileName().isEmpty())
        return;
    m_archive.close();
    m_archive.remove();
    m_archive.setFileName(QString());
}

void AutoUpdater::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
