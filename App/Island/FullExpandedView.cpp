#include "App/Island/FullExpandedView.h"

#include "App/Clipboard/ClipboardFullExpandedView.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardIslandPresenter.h"
#include "App/Shell/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"

FullExpandedView::FullExpandedView(QWidget *parent)
    : FullExpandedView(&ClipboardIslandPresenter::shared(), &ClipboardHistoryStore::shared(),
                       &AppState::shared(), &PasteAccessWatcher::shared(), parent)
{
}

FullExpandedView::FullExpandedView(ClipboardIslandPresenter *presenter, ClipboardHistoryStore *store,
                                   AppState *appState, PasteAccessWatcher *pasteAccess, QWidget *parent)
    : QWidget(parent)
    , m_content(new ClipboardFullExpandedView(presenter, presenter ? &presenter->model() : nullptr, store,
                                              appState, pasteAccess, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FullExpandedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}
