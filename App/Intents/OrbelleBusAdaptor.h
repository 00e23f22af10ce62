#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

#include "App/Intents/ClipCaptureContext.h"
#include "App/Intents/ClipIntentError.h"
#include "App/Intents/OrbelleBusTypes.h"
#include "App/Platform/AppCatalog.h"

class ClipboardHistoryStore;
class ServicesProvider;

// The app's session-bus service "com.orbelle.Orbelle": the clip actions, the clip and pinboard
// queries and "save the selection", for the `orbelle` command and for the desktop's automation.
// It only checks and converts arguments and forwards to the actions and queries, which know
// nothing of the bus; their errors become named bus errors whose message the user reads.
//
// Only callers running as the user who runs the app are served: the bus is asked, without
// waiting, which user each caller's connection belongs to (remembered per connection), and every
// call is answered once that is known; anyone else gets org.freedesktop.DBus.Error.AccessDenied.
// While the first-run setup is still to be finished, every allowed call is answered with the
// named error OrbelleBus::setupPendingError: nothing runs before the setup.
//
// A text saved over the bus names the app that asked for it: the caller's process, asked of the
// bus without waiting, is told by its executable through the desktop's entries (off the main
// thread); a caller that is no app there (a shell, a script, the `orbelle` command) is the
// "Command Line".
// Every answer is made on the main thread and nothing here waits for another process.
class OrbelleBusAdaptor final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orbelle.Orbelle")
public:
    // Asks the user to choose a clip and reports the choice (none: cancelled), later, once.
    using ClipChooser = std::function<void(std::function<void(std::optional<QUuid>)>)>;
    // Tells the app that runs the process `pid` and reports it (none: no app the desktop lists),
    // later, once, on the main thread; the work that reads files happens elsewhere.
    using CallerIdentifier =
        std::function<void(qint64 pid, std::function<void(std::optional<AppCatalog::Application>)>)>;

    struct Environment
    {
        ClipboardHistoryStore *store = nullptr;   // required
        ClipCaptureContext capture;               // required: what the save intents capture with
        ServicesProvider *services = nullptr;     // required
        ClipChooser chooseClip;                   // none: ChooseAndCopyClip is refused
        qint64 ownUserID = -1;                    // -1: this process's user
        std::function<bool()> isSetupPending;     // none: never pending
        CallerIdentifier identifyCaller;          // none: every caller is the "Command Line"
    };

    // The source app name of a text saved by a caller that is no app the desktop lists.
    static QString commandLineSourceName() { return QStringLiteral("Command Line"); }
    explicit OrbelleBusAdaptor(Environment environment, QObject *parent = nullptr);

    // Exports the object on `connection` and asks the bus for the service name without waiting for
    // the answer (a refusal is logged). False when the object could not be exported.
    bool registerOn(QDBusConnection connection);

    // How many connections' users are remembered at most; beyond it the memory starts afresh.
    static constexpr int rememberedCallers = 256;

public Q_SLOTS:
    // Each answers later (see the class comment); the returned value is only the signature's.
    Q_SCRIPTABLE QString CopyClip(const QString &id);
    Q_SCRIPTABLE QString ChooseAndCopyClip();
    Q_SCRIPTABLE QString SaveClipboard(const QString &pinboardID);
    Q_SCRIPTABLE void SaveText(const QString &text, const QString &pinboardID);
    Q_SCRIPTABLE void SaveSelection();
    Q_SCRIPTABLE QStringList GetRecentClips(int count);
    Q_SCRIPTABLE QList<BusClip> SuggestedClips();
    Q_SCRIPTABLE QList<BusClip> SearchClips(const QString &query);
    Q_SCRIPTABLE QList<BusClip> Clips(const QStringList &ids);
    Q_SCRIPTABLE QList<BusPinboard> Pinboards();
    Q_SCRIPTABLE QList<BusPinboard> PinboardsWithIDs(const QStringList &ids);

private:
    // Takes the call over (delayed reply) and runs `answer` with it once its caller is allowed.
    void serve(const std::function<void(const QDBusMessage &call)> &answer);
    void reply(const QDBusMessage &call, const QVariantList &arguments);
    void fail(const QDBusMessage &call, const QString &name, const QString &message);
    void failWith(const QDBusMessage &call, ClipIntentError error);
    // The pinboard a call names: none for an empty text; an error (sent) for a text that is not an
    // identity or names no board.
    bool pinboardArgument(const QDBusMessage &call, const QString &text, std::optional<QUuid> *board);
    // The app of the call's sender (see CallerIdentifier), reported once on the main thread.
    void identifySender(const QDBusMessage &call,
                        std::function<void(std::optional<AppCatalog::Application>)> done);

    Environment m_environment;
    QDBusConnection m_connection;
    QHash<QString, bool> m_callerAllowed;   // unique connection name -> same user
};
