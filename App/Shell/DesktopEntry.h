#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The app's desktop entry, installed for the user where the desktop looks for applications
// ($XDG_DATA_HOME/applications), so that "orbelle:" links open the app: the entry declares the
// "x-scheme-handler/orbelle" type, and the user's "mimeapps.list" names it as that type's default
// unless the user already chose one. The entry's icon is the app's own (AppIcon), installed beside
// it in the user's icon theme.
namespace DesktopEntry {

inline constexpr QLatin1String fileName{"orbelle.desktop"};
inline constexpr QLatin1String schemeType{"x-scheme-handler/orbelle"};
// The entry's id, which a copy made through the entry's app names as its source.
inline constexpr QLatin1String id{"orbelle"};
// The command users run, beside the app's program.
inline constexpr QLatin1String commandName{"orbelle"};

// The entry for the program at `executable`: the path quoted for the Exec key, then "%u".
QString contents(const QString &executable);
// The Exec key's form of a program path: in double quotes, with ", `, $ and \ escaped and % doubled.
QString quotedExec(const QString &executable);
// "mimeapps.list" with the default for the link type added to its [Default Applications] group
// (made when missing); none when the file names a default for the type already. Every other byte
// stays as it was, whatever its encoding.
std::optional<QByteArray> withDefaultHandler(const QByteArray &mimeapps);

// Where install() puts the app's icon: the user's hicolor theme, as a scalable icon named by the
// entry's Icon key.
QString iconPath(const QString &dataHome);

// Writes the app's icon and the entry (each only when it differs; mode 0644 in folders made 0755,
// whatever the umask) and the default (only when none is set), atomically. Other programs write in
// the icon theme's and the applications folder too: a link or anything else but a regular file at
// the icon's or the entry's path is replaced by the app's file, never written through (a folder
// there is left alone); each such case is logged. "mimeapps.list" is the user's: a link there is
// followed. False when a write failed; logged.
bool install(const QString &dataHome, const QString &configHome, const QString &executable);
// install() in the user's folders for the `orbelle` command beside this program.
bool installForUser();
// The program the entry starts for the app at `appProgram`: the `orbelle` command beside it, which
// answers the entry's actions without loading the app; the app's own program where there is none.
QString commandProgram(const QString &appProgram);

} // namespace DesktopEntry
