#pragma once

#include <QObject>

#include "App/Platform/Workspace.h"

// The desktop's own settings app, where the user turns on what this app needs: opened at a page,
// and told apart from other apps (a window that brings itself back after the user has been there
// must not cover it). Main thread only.
class DesktopSettings : public QObject
{
    Q_OBJECT
public:
    enum class Page {
        accessibility,     // what lets an app drive others (input, assistive technology)
        clipboardPrivacy,  // what lets an app read the clipboard in the background
    };

    using QObject::QObject;

    // Starts the settings app at `page`, or at its first page when it has no such page. Does not
    // wait for it; false when this desktop has no settings app that could be started.
    virtual bool open(Page page) = 0;
    // Whether `app` is the desktop's settings app.
    virtual bool isSettingsApp(const RunningApplication &app) const = 0;
};
