#pragma once

#include "App/Platform/LoginItem.h"

#include <QStringList>

// Launch at login through an XDG autostart entry, "com.orbelle.Orbelle.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart). The entry counts as enabled while it
// exists and neither "Hidden=true" nor "X-GNOME-Autostart-enabled=false" switches it off (what
// desktops' startup-application settings write). Other programs write in that folder too, so a link
// (or anything but a regular file) at the entry's path is never read or written through: it counts
// as no entry, and registering replaces it with the app's own file.
class XdgAutostartLoginItem final : public LoginItem
{
    Q_OBJECT
public:
    // The user's autostart folder and this executable.
    explicit XdgAutostartLoginItem(QObject *parent = nullptr);
    XdgAutostartLoginItem(QString autostartFolder, QString executable, QObject *parent = nullptr);

    bool isEnabled() const override;
    bool registerItem(QString *error = nullptr) override;
    bool unregisterItem(QString *error = nullptr) override;

    QString entryPath() const;
    static QString defaultAutostartFolder();

    // The value of an Exec key that runs `arguments` as they stand: each argument quoted when it
    // holds a reserved character (with `"`, `` ` ``, `$` and `\` escaped inside the quotes), `%`
    // doubled, then the string escapes of the entry format applied (`\` as `\\`, newline as `\n`,
    // tab as `\t`, carriage return as `\r`).
    static QString execValue(const QStringList &arguments);
    // The whole entry written for `executable`.
    static QByteArray entryContents(const QString &executable);

private:
    QString m_folder;
    QString m_executable;
};
