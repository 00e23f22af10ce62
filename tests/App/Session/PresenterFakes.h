#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Session/FakeIslandSessionHost.h"

// What a presenter runs on, all fakes: a store on a temporary folder over a fake clipboard, the
// fake clock, workspace, keyboard grab, event poster and island, and a permissions manager whose
// restart offers are only counted. A fixture keeps its panel and presenter itself (made with
// `makePresenter`), so that they go before what they use.
class PresenterFakes
{
public:
    PresenterFakes()
    {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(QStringLiteral("Clipboard")), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        permissionsEnv.showRestartOffer = [this](std::function<void(bool)>) { ++restartOffers; };
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
    }

    // A presenter whose island window is `panel`; `refront` runs when it brings the panel back.
    std::unique_ptr<ClipboardIslandPresenter> makePresenter(QWidget &panel, std::function<void()> refront = [] {})
    {
        return std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [&panel] { return &panel; }, std::move(refront),
            [&panel](const QWidget *widget) { return widget && widget->window() == &panel; }});
    }

    // The items replace the store's; the presenter's model learns of them at once.
    void loadItems(ClipboardIslandPresenter &presenter, const QList<ClipboardItem> &items)
    {
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all = items; });
        QCoreApplication::processEvents();
        presenter.model().refreshResults(true);
    }

    QString clipboardText() const { return QString::fromUtf8(pasteboard.data(QStringLiteral("text/plain"))); }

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
    int restartOffers = 0;
};
