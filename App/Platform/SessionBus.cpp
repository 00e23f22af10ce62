#include "App/Platform/SessionBus.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <dbus/dbus.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Platform/Logging.h"
#include "App/Platform/WorkerThreads.h"

namespace SessionBus {

namespace {

constexpr char addressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// What the toolkit is shown while it makes its connection to a bus that did not answer: no socket
// can be there, and nobody can put one there, so its connect fails at once.
constexpr char refusingAddress[] = "unix:path=/dev/null";
// What libdbus falls back to when neither the variable nor the runtime folder names a bus.
constexpr char autolaunchAddress[] = "autolaunch:";
// The app's own connection when the toolkit's was made to fail.
constexpr char ownConnectionName[] = "orbelle-session";
// How often the asking thread looks up from a silent bus: for the deadline and for the app's end.
constexpr int lookUpMs = 1000;

struct Waiter
{
    QPointer<QObject> context;
    std::function<void(std::optional<QDBusConnection>)> done;
    bool answerOnly = false;
};

struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    State state = State::connecting;
    bool toolkitKeptOff = false;
    bool applicationMade = false;   // the toolkit's connections are made only once it exists
    std::optional<QByteArray> savedAddress;   // the variable as it was, while the toolkit is kept off
    std::optional<QDBusConnection> connection;   // once answered and connected
    std::vector<Waiter> waiters;
    std::chrono::steady_clock::time_point startedAt;
    std::string address;
    std::atomic<bool> stopping = false;
    bool finished = false;
    std::thread thread;
    WorkerThreads::Registration registration;
};

// Never destroyed: the asking thread may still read it while the exit handlers run.
Gate &gate()
{
    static auto *instance = new Gate;
    return *instance;
}

// The bus's address as libdbus finds it: the variable, else the user's bus in the runtime folder,
// else the one the X display names or starts ("autolaunch:").
std::string sessionAddress()
{
    if (const char *named = std::getenv(addressVariable); named && *named)
        return named;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat status = {};
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid()) {
            char *escaped = dbus_address_escape_value(socket.c_str());
            if (escaped) {
                std::string address = std::string("unix:path=") + escaped;
                dbus_free(escaped);
                return address;
            }
        }
    }
    return autolaunchAddress;
}

// Main thread: runs what waits for the bus now that it is settled for it.
void dispatch()
{
    Gate &g = gate();
    std::vector<Waiter> due;
    std::optional<QDBusConnection> connection;
    {
        const std::lock_guard lock(g.mutex);
        connection = g.connection;
        const bool givenUp = g.state == State::silent || g.state == State::absent;
        std::vector<Waiter> kept;
        for (Waiter &waiter : g.waiters) {
            if (connection || (givenUp && !waiter.answerOnly))
                due.push_back(std::move(waiter));
            else
                kept.push_back(std::move(waiter));
        }
        g.waiters = std::move(kept);
    }
    for (Waiter &waiter : due) {
        if (waiter.context)
            waiter.done(connection);
    }
}

void dispatchLater()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &dispatch, Qt::QueuedConnection);
}

// Any thread: a bus that has not answered by the deadline is said to be silent, once.
void noteDeadline()
{
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        if (g.state != State::connecting || std::chrono::steady_clock::now() - g.startedAt < answerDeadline)
            return;
        g.state = State::silent;
    }
    g.changed.notify_all();
    qCWarning(lcServices).nospace() << "the session bus does not answer within " << answerDeadline.count()
                                    << " ms; the orbelle command, file thumbnails and the keychain wait for it";
    dispatchLater();
}

void settle(State state)
{
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        g.state = state;
    }
    g.changed.notify_all();
}

enum class Asked {
    answered,
    refused,   // an error came back
    absent,
    stopped,
};

// One call to the bus itself and its reply, waited for as long as it takes: a silent bus keeps
// this thread, never another.
Asked call(DBusConnection *connection, const char *method, std::string *why)
{
    Gate &g = gate();
    Asked asked = Asked::absent;
    DBusMessage *message = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
    DBusPendingCall *pending = nullptr;
    if (message && dbus_connection_send_with_reply(connection, message, &pending, DBUS_TIMEOUT_INFINITE) && pending) {
        while (!g.stopping && !dbus_pending_call_get_completed(pending)) {
            if (!dbus_connection_read_write_dispatch(connection, lookUpMs))
                break;   // the bus closed the connection
            noteDeadline();
        }
        if (dbus_pending_call_get_completed(pending)) {
            DBusMessage *reply = dbus_pending_call_steal_reply(pending);
            if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
                asked = Asked::answered;
            else if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR)
                asked = Asked::refused;
            if (asked != Asked::answered)
                *why = reply && dbus_message_get_error_name(reply) ? dbus_message_get_error_name(reply) : "no answer";
            if (reply)
                dbus_message_unref(reply);
        } else {
            asked = g.stopping ? Asked::stopped : Asked::absent;
            *why = "the bus closed the connection";
            dbus_pending_call_cancel(pending);
        }
    } else {
        *why = "out of memory";
    }
    if (pending)
        dbus_pending_call_unref(pending);
    if (message)
        dbus_message_unref(message);
    return asked;
}

// The greeting and then one call, on a private connection of libdbus's. A bus (or a proxy in front
// of it) that takes the greeting and then says nothing more would hold every call the toolkit makes
// for libdbus's 25 s: only a call answered after the greeting counts. The toolkit's connections
// are not touched.
Asked askOnce(const std::string &address, std::string *why)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *connection = dbus_connection_open_private(address.c_str(), &error);
    if (!connection) {
        *why = error.message ? error.message : "cannot connect";
        dbus_error_free(&error);
        return Asked::absent;
    }
    dbus_connection_set_exit_on_disconnect(connection, false);
    Asked asked = call(connection, "Hello", why);
    if (asked == Asked::answered) {
        asked = call(connection, "GetId", why);
        // A refusal from a bus still there is a round trip too (a proxy may refuse what it does not
        // pass on); libdbus makes up one for each call when the connection closes.
        if (asked == Asked::refused && dbus_connection_get_is_connected(connection))
            asked = Asked::answered;
    }
    if (asked == Asked::refused)
        asked = Asked::absent;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return asked;
}

void run()
{
    Gate &g = gate();
    ::pthread_setname_np(::pthread_self(), "orbelle-bus");
    std::string why;
    const Asked asked = askOnce(g.address, &why);
    if (asked == Asked::answered) {
        bool keptOff = false;
        bool wasSilent = false;
        {
            const std::lock_guard lock(g.mutex);
            keptOff = g.toolkitKeptOff;
            wasSilent = g.state == State::silent;
        }
        settle(State::answered);
        if (wasSilent)
            qCInfo(lcServices) << "the session bus answers now; what waited for it joins";
        {
            // Qt's bus connections need the application (and would make this thread its main
            // thread otherwise); whether the toolkit was kept off is settled by then too.
            std::unique_lock lock(g.mutex);
            while (!g.applicationMade && !g.stopping)
                g.changed.wait_for(lock, std::chrono::milliseconds(100));
            if (g.stopping)
                return;
            keptOff = g.toolkitKeptOff;
        }
        // The toolkit's shared connection, made here while the bus answers; where the toolkit was
        // kept off, one of the app's own.
        QDBusConnection connection =
            keptOff ? QDBusConnection::connectToBus(QString::fromStdString(g.address), QLatin1String(ownConnectionName))
                    : QDBusConnection::sessionBus();
        {
            const std::lock_guard lock(g.mutex);
            g.connection = connection;
        }
        dispatchLater();
    } else if (asked == Asked::absent) {
        settle(State::absent);
        qCWarning(lcServices).noquote() << "no session bus:" << QString::fromStdString(why)
                                        << "- the orbelle command, file thumbnails and the keychain are not available";
        dispatchLater();
    }
    {
        const std::lock_guard lock(g.mutex);
        g.finished = true;
    }
    g.changed.notify_all();
}

bool stop(std::chrono::milliseconds limit)
{
    Gate &g = gate();
    g.stopping = true;
    std::unique_lock lock(g.mutex);
    if (!g.changed.wait_for(lock, limit, [&] { return g.finished; }))
        return false;   // still in the connect: left to the process's end
    lock.unlock();
    if (g.thread.joinable())
        g.thread.join();
    return true;
}

} // namespace

void nameAddress()
{
    if (const char *named = std::getenv(addressVariable); named && *named)
        return;
    const std::string address = sessionAddress();
    if (address != autolaunchAddress)
        ::setenv(addressVariable, address.c_str(), 1);
}

void start()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    if (g.started)
        return;
    g.started = true;
    g.applicationMade = QCoreApplication::instance() != nullptr;
    g.startedAt = std::chrono::steady_clock::now();
    g.address = sessionAddress();
    g.thread = std::thread(&run);
    g.registration = WorkerThreads::add(&stop);
}

bool awaitAtStart()
{
    start();
    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    const bool answered = g.changed.wait_until(lock, g.startedAt + startWait, [&] {
        return g.state != State::connecting;
    }) && g.state == State::answered;
    if (answered)
        return true;
    // A bus that is absent refuses the toolkit at once by itself. One that is silent would hold
    // this thread when the toolkit connects (when first asked, without a time limit): until it has,
    // the variable names a bus that refuses at once. Other threads read the environment meanwhile,
    // so only a value already there is replaced (in place, never adding or removing a variable,
    // which would move the environment under their feet); `nameAddress` put one there for a bus
    // found in the runtime folder.
    const char *named = std::getenv(addressVariable);
    if (g.state != State::connecting || !named)
        return false;
    g.toolkitKeptOff = true;
    g.savedAddress = QByteArray(named);
    ::setenv(addressVariable, refusingAddress, 1);
    return false;
}

void applicationMade()
{
    Gate &g = gate();
    std::optional<QByteArray> saved;
    bool keptOff = false;
    std::chrono::steady_clock::time_point startedAt;
    {
        const std::lock_guard lock(g.mutex);
        keptOff = g.toolkitKeptOff;
        saved = g.savedAddress;
        startedAt = g.startedAt;
    }
    if (keptOff) {
        // Made now, failed at once; the programs the app starts get the variable as it was.
        [[maybe_unused]] const QDBusConnection toolkit = QDBusConnection::sessionBus();
        if (saved)
            ::setenv(addressVariable, saved->constData(), 1);
        qCInfo(lcServices) << "the session bus did not answer at start: accessibility and the tray's menu go"
                              " without it until the next start";
    }
    {
        const std::lock_guard lock(g.mutex);
        g.applicationMade = true;
    }
    g.changed.notify_all();
    // The asking thread may be held in a connect that never ends; the deadline is kept from here too.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        startedAt + answerDeadline - std::chrono::steady_clock::now());
    QTimer::singleShot(int(std::max<qint64>(left.count(), 0)) + 1, QCoreApplication::instance(), &noteDeadline);
}

namespace {

void wait(QObject *context, std::function<void(std::optional<QDBusConnection>)> done, bool answerOnly)
{
    start();
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        g.waiters.push_back(Waiter{context, std::move(done), answerOnly});
    }
    // Settled already: answered at once, queued, as any other time.
    QMetaObject::invokeMethod(context, &dispatch, Qt::QueuedConnection);
}

} // namespace

void whenAnswered(QObject *context, std::function<void(QDBusConnection)> answered)
{
    wait(context, [answered = std::move(answered)](std::optional<QDBusConnection> bus) { answered(*bus); }, true);
}

void whenSettled(QObject *context, std::function<void(std::optional<QDBusConnection>)> settled)
{
    wait(context, std::move(settled), false);
}

bool waitForAnswer(std::chrono::milliseconds limit)
{
    start();
    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait_for(lock, limit, [&] { return g.state != State::connecting; });
    return g.state == State::answered;
}

} // namespace SessionBus
