/*
 * Paints the store's item count as one line near the top, centred across the width. The count is
 * read again on each paint, and a change of the items only schedules that paint.
 */
#include "App/Clipboard/ClipboardFullExpandedView.h"

#include <QPainter>

#include "App/Clipboard/ClipboardHistoryStore.h"

ClipboardFullExpandedView::ClipboardFullExpandedView(ClipboardIslandPresenter *presenter,
                                                     ClipboardPaletteModel *model,
                                                     ClipboardHistoryStore *store, AppState *appState,
                                                     PasteAccessWatcher *pasteAccess, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_model(model)
    , m_store(store)
    , m_appState(appState)
    , m_pasteAccess(pasteAccess)
{
    if (m_store)
        connect(m_store, &ClipboardHistoryStore::itemsChanged, this, qOverload<>(&QWidget::update));
}

QString ClipboardFullExpandedView::text() const
{
    // A null store counts as zero items, so it reads the same as an empty history.
    const qsizetype count = m_store ? m_store->items().size() : 0;
    if (count == 0)
        return QStringLiteral("No clips");
    return count == 1 ? QStringLiteral("1 clip") : QString::number(count) + QStringLiteral(" clips");
}

void ClipboardFullExpandedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::white);
    // Only the top edge moves, by 12; the sides stay at the view's edges, so the text is centred
    // on the full width.
    painter.drawText(rect().adjusted(0, 12, 0, 0), Qt::AlignTop | Qt::AlignHCenter, text());
}
