#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "App/Platform/DesktopSettings.h"

// The settings app of the desktop named by $XDG_CURRENT_DESKTOP (GNOME, KDE Plasma, Xfce,
// Cinnamon, MATE), started as a program with an argument list (never through a shell), detached:
// nothing waits for it. A desktop without a known settings app opens nothing.
class XdgDesktopSettings final : public DesktopSettings
{
    Q_OBJECT
public:
    // One desktop's settings app.
    struct App
    {
        QStringList desktops;        // $XDG_CURRENT_DESKTOP entries it belongs to (upper case)
        QString program;             // looked up on $PATH
        QStringList accessibilityArguments;
        QStringList clipboardPrivacyArguments;   // empty: the app's first page
        QStringList identifiers;     // desktop-entry ids and window classes of its windows
    };
    // Starts a program detached; false when it could not be started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    // `currentDesktop`: the colon-separated desktop names ($XDG_CURRENT_DESKTOP by default).
    explicit XdgDesktopSettings(QString currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                Launcher launcher = {}, QObject *parent = nullptr);

    bool open(Page page) override;
    bool isSettingsApp(const RunningApplication &app) const override;

    // The settings apps this backend knows.
    static QList<App> knownApps();
    // The app for the desktop names, the first name that has one winning; none when unknown.
    static std::optional<App> appFor(const QString &currentDesktop);

private:
    std::optional<App> m_app;
    Launcher m_launch;
};
