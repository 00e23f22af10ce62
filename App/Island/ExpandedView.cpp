/*
 * Keeps one ClipboardExpandedView, created as a child of this shell, stretched over the shell's
 * whole area at each resize. The short constructor delegates to the full one with the shared
 * history store and icon cache.
 */
#include "App/Island/ExpandedView.h"

#include "App/Clipboard/AppIconCache.h"
#include "App/Clipboard/ClipboardExpandedView.h"
#include "App/Clipboard/ClipboardHistoryStore.h"

ExpandedView::ExpandedView(QWidget *parent)
    : ExpandedView(&ClipboardHistoryStore::shared(), parent, &AppIconCache::shared())
{
}

ExpandedView::ExpandedView(ClipboardHistoryStore *store, QWidget *parent, AppIconCache *icons)
    : QWidget(parent)
    , m_content(new ClipboardExpandedView(store, this, icons))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ExpandedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}
