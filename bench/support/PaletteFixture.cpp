/*
 * Builds the palette's collaborators in dependency order: settings, store, history, then
 * permissions, island state, host and presenter. Both public constructors go through the private
 * one and differ in how the history is filled and whether the store's cap is set. The
 * collaborators are handed pointers to the fixture's own members, so the fixture has to outlive
 * the palettes made from it.
 */
#include "bench/support/PaletteFixture.h"

#include <QApplication>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Palette/ClipboardFullExpandedView.h"
#include "App/Platform/AppSettings.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Island/AppState.h"
#include "App/Shell/PermissionsManager.h"
#include "bench/support/SampleHistory.h"

PaletteFixture::PaletteFixture(int count)
    : PaletteFixture(count, [count](PaletteFixture &fixture) {
          // Item ages count back from the fake clock, the one the store is given, not from the
          // wall clock.
          fillSampleHistory(*fixture.store, count, fixture.scheduler.now());
      })
{
}

PaletteFixture::PaletteFixture(const Fill &fill) : PaletteFixture(std::nullopt, fill) {}

PaletteFixture::PaletteFixture(std::optional<int> maxItems, const Fill &fill)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        qFatal("the palette needs the application object first");
    // Written before the store exists, so the fill never runs under another cap; without a count
    // the setting is left alone.
    if (maxItems)
        defaults.setInteger(AppSettings::of(defaults).maxItems.key(), *maxItems);
    store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
        folder.path() + QStringLiteral("/Clipboard"), &defaults, &AppSettings::of(defaults), &scheduler});
    // Only the store and the plain members exist here: a fill that used the presenter, host or
    // permissions would dereference null.
    fill(*this);
    QCoreApplication::processEvents();
    PermissionsManager::Environment permissionsEnv;
    permissionsEnv.poster = &poster;
    permissionsEnv.settings = &AppSettings::of(defaults);
    permissionsEnv.scheduler = &scheduler;
    permissions = std::make_unique<PermissionsManager>(permissionsEnv);
    appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler,
        .settings = &AppSettings::of(defaults)});
    host = std::make_unique<AppStateIslandHost>(*appState);
    presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
        store.get(), &AppSettings::of(defaults), host.get(), &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
        &tracker, [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});
}

// Defined here because unique_ptr needs the complete types that the header only forward-declares.
PaletteFixture::~PaletteFixture() = default;

ClipboardFullExpandedView *PaletteFixture::makePalette(QWidget *parent)
{
    ClipboardFullExpandedView::Environment environment;
    environment.settings = &AppSettings::of(defaults);
    environment.scheduler = &scheduler;
    environment.scroller = &scroller;
    return new ClipboardFullExpandedView(presenter.get(), &presenter->model(), store.get(), appState.get(),
                                         &watcher, environment, parent);
}

std::unique_ptr<ClipboardFullExpandedView> PaletteFixture::showPalette()
{
    std::unique_ptr<ClipboardFullExpandedView> view(makePalette());
    view->resize(984, 252);
    view->show();
    return view;
}
