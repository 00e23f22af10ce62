/*
 * Opens the running desktop's settings app and recognises such apps by their identifiers. The
 * constructor picks one row of the knownApps table through appFor and keeps it for the object's
 * lifetime; open then passes that row's program and page arguments to the launcher. isSettingsApp
 * doesn't use the chosen row but searches the whole table, so it also works where no app was found
 * for the desktop.
 */
#include "App/Platform/x11/XdgDesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>

#include "App/Platform/Logging.h"

using namespace Qt::StringLiterals;

XdgDesktopSettings::XdgDesktopSettings(QString currentDesktop, Launcher launcher, QObject *parent)
    : DesktopSettings(parent)
    , m_app(appFor(currentDesktop))
    , m_launch(std::move(launcher))
{
    // The default launcher resolves the program on the path first, so one that isn't installed
    // gives false without a start being tried.
    if (!m_launch) {
        m_launch = [](const QString &program, const QStringList &arguments) {
            const QString path = QStandardPaths::findExecutable(program);
            return !path.isEmpty() && QProcess::startDetached(path, arguments);
        };
    }
}

QList<XdgDesktopSettings::App> XdgDesktopSettings::knownApps()
{
    // Desktop names must be upper case here, because appFor converts its input to upper case
    // before comparing.
    return {
        {{u"GNOME"_s, u"UNITY"_s, u"UBUNTU"_s, u"BUDGIE"_s},
         u"gnome-control-center"_s, {u"universal-access"_s}, {u"privacy"_s},
         {u"org.gnome.Settings"_s, u"gnome-control-center"_s}},
        {{u"KDE"_s},
         u"systemsettings"_s, {u"kcm_access"_s}, {},
         {u"systemsettings"_s, u"org.kde.systemsettings"_s, u"systemsettings5"_s}},
        {{u"XFCE"_s},
         u"xfce4-settings-manager"_s, {}, {},
         {u"xfce-settings-manager"_s, u"xfce4-settings-manager"_s, u"org.xfce.settings.manager"_s}},
        {{u"X-CINNAMON"_s, u"CINNAMON"_s},
         u"cinnamon-settings"_s, {u"universal-access"_s}, {u"privacy"_s},
         {u"cinnamon-settings"_s, u"Cinnamon-settings.py"_s}},
        {{u"MATE"_s},
         u"mate-control-center"_s, {}, {},
         {u"matecc"_s, u"mate-control-center"_s}},
    };
}

std::optional<XdgDesktopSettings::App> XdgDesktopSettings::appFor(const QString &currentDesktop)
{
    const QList<App> apps = knownApps();
    // The order of the names decides, not that of the table: "Foo:KDE" finds nothing for FOO and
    // goes on to the KDE row.
    for (const QString &name : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString key = name.trimmed().toUpper();
        for (const App &app : apps) {
            if (app.desktops.contains(key))
                return app;
        }
    }
    return std::nullopt;
}

bool XdgDesktopSettings::open(Page page)
{
    if (!m_app) {
        qCInfo(lcSettings) << "no settings app is known for this desktop";
        return false;
    }
    // Empty arguments are valid and still start the program, as with the clipboard page on KDE.
    const QStringList arguments = page == Page::accessibility ? m_app->accessibilityArguments
                                                              : m_app->clipboardPrivacyArguments;
    if (m_launch(m_app->program, arguments))
        return true;
    qCInfo(lcSettings) << "the desktop's settings app could not be started:" << m_app->program;
    return false;
}

bool XdgDesktopSettings::isSettingsApp(const RunningApplication &app) const
{
    if (app.bundleIdentifier.isEmpty())
        return false;
    for (const App &known : knownApps()) {
        for (const QString &id : known.identifiers) {
            if (app.bundleIdentifier.compare(id, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}
