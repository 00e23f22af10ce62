#pragma once

#include <QTemporaryDir>

#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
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
#include "App/Island/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Updates/UpdateChecker.h"
#include "App/Updates/UpdateServiceClient.h"

// What the settings panes read and change, on fakes: in-memory settings, a fake clock, a fake login
// item and one fake display, a history store on a temporary folder, a fake paste-access check and a
// fake app catalog. No test framework in it: the settings window's benchmarks build on it too.
struct SettingsOwners
{
    SettingsOwners()
    {
        AppState::Environment app;
        app.settings = &AppSettings::of(defaults);
        app.scheduler = &scheduler;
        app.haptics = &haptics;
        app.motion = &motion;
        appState = std::make_unique<AppState>(app);
        screens.setScreens({display(QStringLiteral("1"), QStringLiteral("Built-in"), 0)});
        ClipboardHistoryStore::Environment history;
        history.storageDirectory = root.filePath(QStringLiteral("Clipboard"));
        history.defaults = &defaults;
        history.settings = &AppSettings::of(defaults);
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

    // The owners alone: the callbacks (accessibility, relaunch, updates...) are the caller's.
    SettingsEnvironment environment()
    {
        SettingsEnvironment env;
        env.appState = appState.get();
        env.settings = &AppSettings::of(defaults);
        env.scheduler = &scheduler;
        env.loginItem = &loginItem;
        env.screens = &screens;
        env.updateChecker = &updateChecker;
        env.store = store.get();
        env.pasteAccess = pasteAccess.get();
        env.applications = &applications;
        env.appIcons = &appIcons;
        return env;
    }

    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeHapticPerformer haptics;
    FakeMotionSettings motion;
    std::unique_ptr<AppState> appState;
    FakeLoginItem loginItem;
    FakeScreenList screens;
    // A checker on an address nothing answers: the panes only read its state.
    UpdateServiceClient updateService{UpdateConfiguration{QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                          QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                          QStringLiteral("1.0"), {}, {}},
                                      AppSettings::of(defaults)};
    UpdateChecker updateChecker{AppSettings::of(defaults), scheduler, updateService, QStringLiteral("1.0")};
    QTemporaryDir root;
    std::unique_ptr<ClipboardHistoryStore> store;
    FakeEventPoster poster;
    std::unique_ptr<PasteAccessWatcher> pasteAccess;
    FakeAppCatalog catalog;
    InstalledApplications applications{catalog};
    AppIconCache appIcons{catalog};
};
