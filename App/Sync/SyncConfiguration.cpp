/*
 * Turns the sync settings into a checked configuration, or into the first fault found, with the
 * key it belongs to and a reason for the log. The checks run in a fixed order: switch, server,
 * database, user. The values that pass also form the attributes by which the two secrets are
 * looked up.
 */
#include "App/Sync/SyncConfiguration.h"

#include <QRegularExpression>

#include "App/Platform/AppSettings.h"
#include "App/Platform/couch/CouchCloudDatabase.h"

using namespace Qt::StringLiterals;

namespace {

SyncConfiguration invalid(const SettingItem &item, const QString &reason)
{
    SyncConfiguration configuration;
    configuration.state = SyncConfiguration::State::invalid;
    configuration.key = item.key();
    configuration.reason = reason;
    return configuration;
}

// CouchDB's rule for database names.
bool isDatabaseName(const QString &name)
{
    // The name needs a lowercase letter first, so "notes-2" fits while "2notes" and an empty name
    // do not.
    static const QRegularExpression form(u"^[a-z][a-z0-9_$()+/-]*$"_s);
    return name.size() <= 238 && form.match(name).hasMatch();
}

} // namespace

SyncConfiguration SyncConfiguration::read(const AppSettings &settings)
{
    // A default configuration has the state off, so the other settings are not looked at while
    // sync is switched off.
    if (!settings.cloudSyncEnabled.value())
        return {};

    const QString serverText = settings.syncServer.value().trimmed();
    if (serverText.isEmpty())
        return invalid(settings.syncServer, u"is not set"_s);
    const QUrl server(serverText, QUrl::StrictMode);
    using Fault = CouchCloudDatabase::ServerAddressFault;
    const std::optional<Fault> fault = CouchCloudDatabase::serverAddressFault(server);
    if (fault == Fault::notHttp)
        return invalid(settings.syncServer, u"is not an http or https address"_s);
    if (fault == Fault::holdsCredentials)
        return invalid(settings.syncServer, u"must not hold a user name or password"_s);
    if (server.hasQuery() || server.hasFragment())
        return invalid(settings.syncServer, u"must not hold a query or a fragment"_s);
    // Tested after the query and the fragment, so an address with both faults is reported for the
    // query or fragment first.
    if (fault == Fault::notHttps)
        return invalid(settings.syncServer, u"must be an https address (http only to this machine)"_s);

    const QString database = settings.syncDatabase.value();
    if (database.isEmpty())
        return invalid(settings.syncDatabase, u"is empty"_s);
    if (!isDatabaseName(database))
        return invalid(settings.syncDatabase, u"is not a CouchDB database name"_s);

    const QString user = settings.syncUser.value();
    // Trimmed for this test only; the name is stored as it was written.
    if (user.trimmed().isEmpty())
        return invalid(settings.syncUser, u"is not set"_s);
    if (user.contains(u':'))
        return invalid(settings.syncUser, u"must not contain a colon"_s);

    SyncConfiguration configuration;
    configuration.state = State::ready;
    configuration.serverText = serverText;
    configuration.server = server;
    configuration.database = database;
    configuration.user = user;
    return configuration;
}

QMap<QString, QString> SyncConfiguration::passwordAttributes() const
{
    // The server goes in as text, not as the parsed address, so another spelling of the same
    // server, such as an added final slash, makes a different lookup.
    return {{u"application"_s, u"orbelle"_s},
            {u"kind"_s, u"account-password"_s},
            {u"server"_s, serverText},
            {u"user"_s, user}};
}

QMap<QString, QString> SyncConfiguration::passphraseAttributes() const
{
    // Bound to the database and not to the user: another user name on the same database finds the
    // same passphrase.
    return {{u"application"_s, u"orbelle"_s},
            {u"kind"_s, u"sync-passphrase"_s},
            {u"server"_s, serverText},
            {u"database"_s, database}};
}
