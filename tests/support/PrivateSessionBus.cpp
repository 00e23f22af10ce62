/*
 * Runs a private D-Bus session bus for a test, with an unlocked keyring on it when asked. start()
 * launches a shell script under dbus-run-session and takes its first output line as both the
 * address and the sign that the bus is ready. The script then blocks on its standard input, which
 * keeps the bus alive until stop() closes that input.
 */
#include "PrivateSessionBus.h"

#include <QStandardPaths>
#include <QStringList>

#include "tests/support/AppProcess.h"

using namespace Qt::StringLiterals;

QString PrivateSessionBus::start(QProcessEnvironment environment, Keyring keyring)
{
    QStringList programs{u"dbus-run-session"_s};
    if (keyring == Keyring::unlocked)
        programs << u"gnome-keyring-daemon"_s << u"dbus-send"_s;
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return program + u" is not installed (scripts/setup installs it)"_s;
    }
    // `environment` is a copy, so the caller's own stays as it was.
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    environment.remove(u"AT_SPI_BUS_ADDRESS"_s);
    m_session.setProcessEnvironment(environment);
    // Keeps error messages out of standard output, whose first line must be the address.
    m_session.setProcessChannelMode(QProcess::SeparateChannels);
    // The address is the command's first line, said once the bus (and the keyring's secret
    // service) can be used; then the command waits for its input to close.
    const QString script = keyring == Keyring::none
        ? u"printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"\n"
          u"exec cat >/dev/null\n"_s
        : u"printf 'keyring password' | gnome-keyring-daemon --foreground --unlock --components=secrets "
          u">/dev/null 2>&1 &\n"
          u"keyring=$!\n"
          u"i=0\n"
          u"until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
          u"org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do\n"
          u"    i=$((i+1))\n"
          u"    if [ $i -gt 400 ] || ! kill -0 \"$keyring\" 2>/dev/null; then kill \"$keyring\" 2>/dev/null; exit 1; fi\n"
          u"    sleep 0.05\n"
          u"done\n"
          u"printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"\n"
          u"cat >/dev/null\n"
          u"kill \"$keyring\"\n"
          u"wait \"$keyring\"\n"_s;
    m_session.start(u"dbus-run-session"_s, {u"--"_s, u"sh"_s, u"-c"_s, script});
    if (!m_session.waitForStarted(10000))
        return u"dbus-run-session did not start"_s;
    m_address = QString::fromUtf8(firstLine(m_session, 30000));
    if (m_address.isEmpty()) {
        return keyring == Keyring::none ? u"the private session bus gave no address"_s
                                        : u"the keyring's secret service did not come up on the private session bus"_s;
    }
    return {};
}

void PrivateSessionBus::stop()
{
    if (m_session.state() == QProcess::NotRunning)
        return;
    // `cat` sees the end of its input and returns; with a keyring, the script then ends the daemon
    // and waits for it before it exits.
    m_session.closeWriteChannel();
    if (!m_session.waitForFinished(10000)) {
        m_session.kill();
        m_session.waitForFinished(5000);
    }
}
