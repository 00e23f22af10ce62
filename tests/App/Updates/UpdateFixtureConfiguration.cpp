// The update configuration of the app built for the display test: instead of this build's values,
// a loopback update service, the test's signing key and its throw-away certificate, handed in
// through the environment, and the version its release marker beside it names (so the copy a
// release put in place knows it is the new one). Linked into orbelle_update_fixture only, ahead of
// the app's library, so the app's own definition is never pulled in; the shipped app has no such
// door.

#include "App/Updates/UpdateConfiguration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

UpdateConfiguration UpdateConfiguration::build()
{
    UpdateConfiguration configuration;
    const QUrl service(qEnvironmentVariable("ORBELLE_TEST_UPDATE_URL"));
    configuration.apiPrimaryBaseURL = service;
    configuration.apiFallbackBaseURL = service;
    const QByteArray marker =
        contentOf(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QStringLiteral("/.orbelle-release"));
    const QString version = QString::fromUtf8(marker.split('\n').value(0).trimmed());
    configuration.appVersion = version.isEmpty() ? QStringLiteral("1.0") : version;
    configuration.publicKey = contentOf(qEnvironmentVariable("ORBELLE_TEST_UPDATE_PUBLIC_KEY"));
    configuration.trustedCertificates =
        QSslCertificate::fromData(contentOf(qEnvironmentVariable("ORBELLE_TEST_UPDATE_CERTIFICATE")), QSsl::Pem);
    return configuration;
}
