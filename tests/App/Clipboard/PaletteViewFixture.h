#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardIslandPresenter.h"
#include "App/Clipboard/FrontmostAppTracker.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Shell/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "Kit/Model/ClipboardItem.h"
#include "tests/App/Clipboard/FakeIslandSessionHost.h"

// The palette's views on fakes: a store over a fake clipboard, the presenter with a fake keyboard
// grab, an app state on the fake clock, and a top-level panel (the island's window) to put a view
// in. The panel is the window the presenter takes the keyboard for.
class PaletteViewFixture
{
public:
    PaletteViewFixture()
    {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(QStringLiteral("Clipboard")), &defaults, &scheduler, &pasteboard, &workspace});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.defaults = &defaults;
        permissionsEnv.scheduler = &scheduler;
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        appState = std::make_unique<AppState>(AppState::Environment{&defaults, &scheduler});
        // No animation in the tests' pixels and sizes: they show the end state at once.
        appState->setReduceMotion(true);

        panel.resize(940, 266);
        layout = new QVBoxLayout(&panel);
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [this] { return &panel; }, [] {},
            [this](const QWidget *widget) { return widget && widget->window() == &panel; }});
        island.openPalette();
    }

    ClipboardPaletteModel &model() { return presenter->model(); }

    // The items replace the store's; the model learns of them at once.
    void load(const QList<ClipboardItem> &items)
    {
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all = items; });
        QCoreApplication::processEvents();
        model().refreshResults(true);
    }

    void show(QWidget *view)
    {
        layout->addWidget(view);
        panel.show();
        panel.winId();
        QCoreApplication::processEvents();
    }

    // Lets queued deliveries and the fake clock run.
    void settle(std::chrono::milliseconds time = std::chrono::milliseconds(0))
    {
        QCoreApplication::processEvents();
        if (time.count() > 0)
            scheduler.advance(time);
        QCoreApplication::processEvents();
    }

    static ClipboardItem textItem(const QString &text, const QDateTime &lastUsed,
                                  std::optional<QUuid> board = std::nullopt, bool manual = false,
                                  const QString &bundleID = QStringLiteral("org.example.Editor"),
                                  const QString &appName = QStringLiteral("Editor"))
    {
        return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, bundleID, appName, lastUsed, lastUsed,
                             board, std::nullopt, manual,
                             ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    std::unique_ptr<ClipboardHistoryStore> store;
    FakeIslandSessionHost island;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    // Declared last: the views in it go before what they observe.
    QWidget panel;
    QVBoxLayout *layout = nullptr;
};
