/*
 * Wires a real store, presenter and permissions manager to fakes for tests of single cards. A test
 * fills the history with load(), builds a view with card(), acts on it and reads the effect from
 * pastedAlone, stacked or one of the fakes. The wired objects are given addresses of the fixture's
 * members, so the order of construction matters.
 */
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "App/Clipboard/ClipboardCardView.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardIslandPresenter.h"
#include "App/Clipboard/FrontmostAppTracker.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeShareService.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "tests/App/Clipboard/FakeIslandSessionHost.h"
#include "tests/support/ApplicationTest.h"

// Cards on fakes: a store on a temporary folder over a fake clipboard, the presenter on the fake
// island, keyboard and poster, the fake clock and a fake share service. No link-preview, thumbnail
// or icon stores unless a test adds them to `services`.
class CardFixture : public ApplicationTest
{
public:
    CardFixture()
    {
        // The environment is filled by position, so these five must match the order in which its
        // fields are declared; fields not given keep their defaults.
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(QStringLiteral("Clipboard")), &defaults, &scheduler, &pasteboard, &workspace});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.defaults = &defaults;
        permissionsEnv.scheduler = &scheduler;
        // Neither hook does a thing: a restart offer is never answered, and no process is started.
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        // Asking for the id makes Qt create the native window without showing the panel.
        panel.winId();
        // Also filled by position. The last function accepts a widget only if its top-level window
        // is the panel: null gives false, and so does a card without a parent, which is its own
        // window.
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [this] { return &panel; }, [] {},
            [this](const QWidget *widget) { return widget && widget->window() == &panel; }});
        services.store = store.get();
        services.presenter = presenter.get();
        services.scheduler = &scheduler;
        services.defaults = &defaults;
        services.share = &share;
        services.startPasteStack = [this](const QList<ClipboardItem> &items) { stacked = items; };
    }

    // Both dates get lastUsed, and absent text is hashed as empty text. Two items of equal kind
    // and text share a hash but differ in identity, as each gets a new id.
    static ClipboardItem makeItem(ClipboardItemKind kind, const std::optional<QString> &text,
                                  const QDateTime &lastUsed, std::optional<QUuid> board = std::nullopt)
    {
        return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, QStringLiteral("org.example.Editor"),
                             QStringLiteral("Editor"), lastUsed, lastUsed, board, std::nullopt, false,
                             ClipboardItem::makeContentHash(kind, text.value_or(QString()).toUtf8()));
    }
protected:
    ClipboardItem item(ClipboardItemKind kind, const QString &text, std::optional<QUuid> board = std::nullopt)
    {
        return makeItem(kind, text, scheduler.now().addSecs(-60), board);
    }

    // The items in the history, newest first as given; the palette's results follow.
    void load(const QList<ClipboardItem> &items)
    {
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all = items; });
        QCoreApplication::processEvents();
        presenter->model().refreshResults(true);
    }

    std::unique_ptr<ClipboardCardView> card(const ClipboardItem &shown, bool selected = false)
    {
        auto view = std::make_unique<ClipboardCardView>(
            services, ClipboardCardView::Arguments{shown, std::nullopt, std::nullopt, selected});
        // The item is captured by copy because the handler outlives this call; it also uses the
        // fixture, so the view must not outlive that.
        view->setOnPaste([this, shown] { pastedAlone.append(shown.id()); });
        return view;
    }

    QString clipboardText() const { return QString::fromUtf8(pasteboard.data(QStringLiteral("text/plain"))); }

    // Members are destroyed in reverse order, so the folder outlives the store and the panel
    // outlives the presenter. The watcher and tracker are built from fakes, which therefore come
    // before them.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    FakeShareService share;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    std::unique_ptr<ClipboardHistoryStore> store;
    FakeIslandSessionHost island;
    std::unique_ptr<PermissionsManager> permissions;
    QWidget panel;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    ClipboardCardServices services;
    QList<QUuid> pastedAlone;
    QList<ClipboardItem> stacked;
};
