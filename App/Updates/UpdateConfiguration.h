#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// What a build fixes about updates: where the update service is, the running version, and the key
// that release archives must be signed with.
struct UpdateConfiguration
{
    QUrl apiPrimaryBaseURL;
    QUrl apiFallbackBaseURL;
    QString appVersion;
    QByteArray publicKey;                          // minisign public key; empty: no installs
    QList<QSslCertificate> trustedCertificates;    // trusted besides the system's; none in the app

    // This build's values (CMake cache: ORBELLE_UPDATE_PRIMARY_URL, ORBELLE_UPDATE_FALLBACK_URL,
    // ORBELLE_UPDATE_PUBLIC_KEY; the project's version). Defined alone in UpdateBuildConfiguration.cpp
    // so that a test program can link its own.
    static UpdateConfiguration build();
};
