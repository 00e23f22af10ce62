/*
 * Gathers the update URLs and the public key from the build's macros, and the version from
 * BuildVersion, into one value. trustedCertificates stays empty.
 */
#include "App/Updates/UpdateConfiguration.h"

#include "Kit/Support/BuildVersion.h"

UpdateConfiguration UpdateConfiguration::build()
{
    UpdateConfiguration configuration;
    configuration.apiPrimaryBaseURL = QUrl(QStringLiteral(ORBELLE_UPDATE_PRIMARY_URL));
    configuration.apiFallbackBaseURL = QUrl(QStringLiteral(ORBELLE_UPDATE_FALLBACK_URL));
    configuration.appVersion = BuildVersion::version();
    configuration.publicKey = QByteArrayLiteral(ORBELLE_UPDATE_PUBLIC_KEY);
    return configuration;
}
