#pragma once

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// The session bus, reached first on a thread of its own ("orbelle-bus"), never by the main
// thread. A bus that accepts and stays silent (a stopped daemon, a socket nobody serves, one that
// answers a byte a second) makes libdbus wait without end in its connect, and every connection the
// toolkit makes for itself (accessibility, the tray, menus) is made on the main thread when first
// asked for. So the app asks the bus here first, on that thread, and until it has answered nothing
// else touches it: what needs it (the automation surface, the thumbnail service, the secret store)
// joins once it answers, and it is logged once when it does not answer in time. A bus answers when
// a call after its greeting is answered: one that greets and then says nothing is silent too.
//
// The toolkit's shared connection is made at start: on this thread when the bus answers within
// `startWait`, else it is made to fail at once (the toolkit is shown a bus address that refuses
// everyone while it connects), so that accessibility and the tray go without the bus for this run
// instead of freezing the app. A bus that answers later serves the app's own parts through a
// connection of their own.
namespace SessionBus {

enum class State {
    connecting,   // asked, no answer yet
    answered,     // the bus answered its greeting and a call after it
    silent,       // no answer within `answerDeadline`; still asked, joined when it answers
    absent,       // no bus at the address (none named, refused, gone): nothing to wait for
};

// Names the bus in DBUS_SESSION_BUS_ADDRESS when nothing does but the user's bus is found in the
// runtime folder (where libdbus looks next), so that a silent one is kept from the toolkit as a
// named one is. It adds a variable, which moves the environment: `main` calls it before any thread
// exists.
void nameAddress();

// How long the start waits for the bus before the toolkit is made. A bus that works answers in
// milliseconds, while the history is read ahead anyway.
inline constexpr std::chrono::milliseconds startWait{500};
// A bus without an answer this long after the start is said to be silent, once.
inline constexpr std::chrono::milliseconds answerDeadline{5000};

// Starts asking the bus, on its thread; once per process (later calls do nothing). `main` calls it
// before the toolkit exists; anything that needs the bus starts it too, where no `main` did.
void start();

// Main thread, before the QApplication is made: waits for an answer, at most `startWait`. Without
// one, the toolkit is kept off the bus for the run (see above); `applicationMade` then lets the
// toolkit settle its connection, at once. Returns whether the bus answered.
bool awaitAtStart();
void applicationMade();

// Main thread. `answered` runs on `context`'s thread once the bus has answered (at once, queued,
// when it has already), with the connection the app's parts use; never, if it never answers.
void whenAnswered(QObject *context, std::function<void(QDBusConnection)> answered);
// Main thread. As `whenAnswered`, and with none once the bus is silent or absent, so that what
// waits gives up; a call after that, once the bus answered late, gets the connection.
void whenSettled(QObject *context, std::function<void(std::optional<QDBusConnection>)> settled);

// Any thread but the main one: waits until the bus has answered, at most `limit`; false when it
// has not (at once when it is silent or absent).
bool waitForAnswer(std::chrono::milliseconds limit);

} // namespace SessionBus
