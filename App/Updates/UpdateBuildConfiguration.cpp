#include "App/Updates/UpdateConfiguration.h"

UpdateConfiguration UpdateConfiguration::build()
{
    UpdateConfiguration configuration;
    configuration.apiPrimaryBaseURL = QUrl(QStringLiteral(ORBELLE_UPDATE_PRIMARY_URL));
    configuration.apiFallbackBaseURL = QUrl(QStringLiteral(ORBELLE_UPDATE_FALLBACK_URL));
    configuration.appVersion = QStringLiteral(ORBELLE_VERSION);
    configuration.publicKey = QByteArrayLiteral(ORBELLE_UPDATE_PUBLIC_KEY);
    return configuration;
}
