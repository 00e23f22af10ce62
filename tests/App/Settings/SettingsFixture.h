/*
 * Gives the settings panes an environment whose callbacks act on plain members. A test sets a flag
 * such as `trusted` to steer what a pane is told, uses the pane, then reads a counter to see what
 * it asked for. The owners and their fakes come from SettingsOwners, and the callbacks are added
 * on top.
 */
#pragma once

#include <QImage>
#include <QWidget>

#include "tests/App/Settings/SettingsOwners.h"
#include "tests/support/ApplicationTest.h"

// The settings panes over the owners' fakes (SettingsOwners); the services the buttons call are
// counted.
class SettingsFixture : public ApplicationTest, public SettingsOwners
{
protected:
    // Hides the base's function of the same name and extends its result. The callbacks capture
    // `this`, so no pane may use the environment after the fixture is gone.
    SettingsEnvironment environment()
    {
        SettingsEnvironment env = SettingsOwners::environment();
        env.isAccessibilityTrusted = [this] { ++trustChecks; return trusted; };
        env.canPostEvents = [this] { return canPost; };
        env.requestAccessibility = [this] { ++accessRequests; };
        env.clipboardAccess = [this] { return clipboardAccess; };
        env.relaunch = [this] { ++relaunches; };
        env.quit = [this] { ++quits; };
        env.checkForUpdates = [this] { ++checks; };
        env.installUpdate = [this](const UpdateServiceClient::Release &release) {
            installs.append({release.downloadURL, release.releaseURL});
        };
        // Counts and also really resets, so tests can check the settings afterwards.
        env.resetAllSettings = [this] { ++resets; appState->resetAllSettings(); };
        env.version = QStringLiteral("2.3.4");
        env.build = QStringLiteral("57");
        return env;
    }

    // Renders a widget onto an opaque image at ratio 1.
    static QImage render(QWidget &widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    bool trusted = false;
    bool canPost = true;
    ClipboardAccessState clipboardAccess = ClipboardAccessState::allowed;
    int relaunches = 0;
    int trustChecks = 0;
    int accessRequests = 0;
    int quits = 0;
    int checks = 0;
    int resets = 0;
    QList<std::pair<std::optional<QUrl>, QUrl>> installs;
};
