/*
 * Decides whether two descriptions mean the same running app, by the strongest mark that both of
 * them carry, and describes this app with its own process number.
 */
#include "App/Platform/Workspace.h"

#include <QCoreApplication>

bool RunningApplication::isSameProcess(const RunningApplication &other) const
{
    // Two known process numbers settle it alone: if they differ, an equal window or identifier no
    // longer counts.
    if (processIdentifier != 0 && other.processIdentifier != 0)
        return processIdentifier == other.processIdentifier;
    if (window != 0 && other.window != 0)
        return window == other.window;
    return !bundleIdentifier.isEmpty() && bundleIdentifier == other.bundleIdentifier;
}

RunningApplication Workspace::ownApplication()
{
    RunningApplication app{QStringLiteral("com.orbelle.Orbelle"), QStringLiteral("Orbelle")};
    app.processIdentifier = QCoreApplication::applicationPid();
    return app;
}
