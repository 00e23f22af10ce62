#pragma once

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/InstalledApplications.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeHapticPerformer.h"
#include "App/Platform/fake/FakeLoginItem.h"
#include "App/Platform/fake/FakeMotionSettings.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeScreenList.h"
#include "App/Settings/SettingsEnvironment.h"
#include "App/Shell/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Updates/UpdateChecker.h"
#include "App/Updates/UpdateServiceClient.h"
#include "tests/support/ApplicationTest.h"

// The settings panes over in-memory settings, a fake clock, a fake login item and fake displays, a
// history store on a temporary folder, a fake paste-access check and a fake app catalog; the
// services the buttons call are counted.
class SettingsFixture : public ApplicationTest
{
protected:
    SettingsFixture()
    {
        AppState::Environment app;
        app.defaults = &defaults;
        app.scheduler = &scheduler;
        app.haptics = &haptics;
        app.motion = &motion;
        appState = std::make_unique<AppState>(app);
        screens.setScreens({display(QStringLiteral("1"), QStringLiteral("Built-in"), 0)});
        ClipboardHistoryStore::Environment history;
        history.storageDirectory = root.filePath(QStringLiteral("Clipboard"));
        history.defaults = &defaults;
        history.scheduler = &scheduler;
        store = std::make_unique<ClipboardHistoryStore>(history);
        pasteAccess = std::make_unique<PasteAccessWatcher>(poster, scheduler);
    }

    static DisplayScreen display(const QString &id, const QString &name, qreal left)
    {
        DisplayScreen screen;
        screen.id = id;
        screen.localizedName = name;
        screen.frame = QRectF(left, 0, 1920, 1080);
        return screen;
    }

    SettingsEnvironment environment()
    {
        SettingsEnvironment env;
        env.appState = appState.get();
        env.defaults = &defaults;
        env.scheduler = &scheduler;
        env.loginItem = &loginItem;
        env.screens = &screens;
        env.updateChecker = &updateChecker;
        env.store = store.get();
        env.pasteAccess = pasteAccess.get();
        env.applications = &applications;
        env.appIcons = &appIcons;
        env.isAccessibilityTrusted = [this] { ++trustChecks; return trusted; };
        env.canPostEvents = [this] { return canPost; };
        env.requestAccessibility = [this] { ++accessRequests; };
        env.clipboardAccess = [this] { return clipboardAccess; };
        env.relaunch = [this] { ++relaunches; };
        env.quit = [this] { ++quits; };
        env.checkForUpdates = [this] { ++checks; };
        env.installUpdate = [this](const std::optional<QUrl> &download, const QUrl &page) {
            installs.append({download, page});
        };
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

    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeHapticPerformer haptics;
    FakeMotionSettings motion;
    std::unique_ptr<AppState> appState;
    FakeLoginItem loginItem;
    FakeScreenList screens;
    // A checker on an address nothing answers: the panes only read its state.
    UpdateServiceClient updateService{UpdateConfiguration{QUrl(QStringLiteral("https://127.0.0.1:9")), QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                          QStringLiteral("1.0"), {}, {}},
                                      defaults};
    UpdateChecker updateChecker{defaults, scheduler, updateService, QStringLiteral("1.0")};
    QTemporaryDir root;
    std::unique_ptr<ClipboardHistoryStore> store;
    FakeEventPoster poster;
    std::unique_ptr<PasteAccessWatcher> pasteAccess;
    FakeAppCatalog catalog;
    InstalledApplications applications{catalog};
    AppIconCache appIcons{catalog};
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
