#include "App/Palette/ClipboardIslandContent.h"

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/AppIconCache.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Palette/ClipboardCardView.h"
#include "App/Palette/ClipboardCompactView.h"
#include "App/Palette/ClipboardExpandedView.h"
#include "App/Platform/QtScheduler.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Shell/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "App/Sync/CloudSyncController.h"

namespace ClipboardIslandContent {

ClipboardFullExpandedView::Environment appEnvironment()
{
    ClipboardFullExpandedView::Environment environment;
    environment.scroller = &StripScrollAnimator::shared();
    // Started and not waited for.
    environment.refreshSync = [] {
        QMetaObject::invokeMethod(&CloudSyncController::shared(), &CloudSyncController::refreshIfStale,
                                  Qt::QueuedConnection);
    };
    environment.relaunch = [] { PermissionsManager::shared().relaunch(); };
    environment.cardServices = &ClipboardCardServices::shared();
    return environment;
}

IslandContent app(ClipboardFullExpandedView::Environment environment)
{
    IslandContent content;
    content.makeCountView = [](QWidget *parent) -> QWidget * {
        return new ClipboardCompactView(&ClipboardHistoryStore::shared(), &QtScheduler::main(), parent);
    };
    content.makePeek = [](QWidget *parent) -> QWidget * {
        return new ClipboardExpandedView(&ClipboardHistoryStore::shared(), parent, &AppIconCache::shared());
    };
    content.makePalette = [environment = std::move(environment)](QWidget *parent) -> QWidget * {
        ClipboardIslandPresenter &presenter = ClipboardIslandPresenter::shared();
        return new ClipboardFullExpandedView(&presenter, &presenter.model(), &ClipboardHistoryStore::shared(),
                                             &AppState::shared(), &PasteAccessWatcher::shared(), environment,
                                             parent);
    };
    return content;
}

} // namespace ClipboardIslandContent
