/*
 * Packs three view factories into one IslandContent; no widget is built until a factory is called.
 * Each factory keeps its own copy of the service pointers and can run after app() has returned, so
 * the objects behind them must still be alive at that time.
 */
#include "App/Palette/ClipboardIslandContent.h"

#include "App/Palette/ClipboardCompactView.h"
#include "App/Palette/ClipboardExpandedView.h"
#include "App/Session/ClipboardIslandPresenter.h"

namespace ClipboardIslandContent {

IslandContent app(const Services &services, ClipboardFullExpandedView::Environment environment)
{
    Q_ASSERT(services.store && services.settings && services.scheduler && services.icons && services.presenter && services.appState
             && services.pasteAccess);
    IslandContent content;
    content.makeCountView = [services](QWidget *parent) -> QWidget * {
        return new ClipboardCompactView(services.store, services.settings, services.scheduler, parent);
    };
    content.makePeek = [services](QWidget *parent) -> QWidget * {
        return new ClipboardExpandedView(services.store, services.settings, parent, services.icons);
    };
    // Set before the environment moves into the lambda below; any settings or scheduler the caller
    // put there give way to those of the services.
    environment.settings = services.settings;
    environment.scheduler = services.scheduler;
    content.makePalette = [services, environment = std::move(environment)](QWidget *parent) -> QWidget * {
        ClipboardIslandPresenter *presenter = services.presenter;
        return new ClipboardFullExpandedView(presenter, &presenter->model(), services.store, services.appState,
                                             services.pasteAccess, environment, parent);
    };
    return content;
}

} // namespace ClipboardIslandContent
