#include "App/Island/FullExpandedView.h"

#include "App/Clipboard/ClipboardCardView.h"
#include "App/Clipboard/ClipboardFullExpandedView.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardIslandPresenter.h"
#include "App/Shell/AppState.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "App/Sync/CloudSyncController.h"

FullExpandedView::FullExpandedView(QWidget *parent)
    : FullExpandedView(&ClipboardIslandPresenter::shared(), &ClipboardHistoryStore::shared(),
                       &AppState::shared(), &PasteAccessWatcher::shared(), parent, appEnvironment())
{
}

FullExpandedView::FullExpandedView(ClipboardIslandPresenter *presenter, ClipboardHistoryStore *store,
                                   AppState *appState, PasteAccessWatcher *pasteAccess, QWidget *parent,
                                   ClipboardFullExpandedView::Environment environment)
    : QWidget(parent)
    , m_content(new ClipboardFullExpandedView(presenter, presenter ? &presenter->model() : nullptr, store,
                                              appState, pasteAccess, std::move(environment), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

ClipboardFullExpandedView::Environment FullExpandedView::appEnvironment()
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

void FullExpandedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}
