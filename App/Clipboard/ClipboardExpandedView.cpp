/*
 * Paints a single left-aligned line: the title of the store's latest item, however old, or a fixed
 * notice. The store's signals only request a repaint; paintEvent then asks text() for the words
 * and the enclosing IslandPanel for the notch, so neither is cached and a new notch size takes
 * effect at the next paint.
 */
#include "App/Clipboard/ClipboardExpandedView.h"

#include <QPainter>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardItemDisplay.h"
#include "App/Island/IslandPanel.h"

ClipboardExpandedView::ClipboardExpandedView(ClipboardHistoryStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_store) {
        connect(m_store, &ClipboardHistoryStore::itemsChanged, this, qOverload<>(&QWidget::update));
        connect(m_store, &ClipboardHistoryStore::pausedChanged, this, qOverload<>(&QWidget::update));
    }
}

QString ClipboardExpandedView::text() const
{
    if (!m_store)
        return QStringLiteral("No clips yet");
    if (const auto latest = m_store->latestItem())
        return visibleTitle(*latest);
    return m_store->isPaused() ? QStringLiteral("Paused") : QStringLiteral("No clips yet");
}

void ClipboardExpandedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::white);
    QRect box = rect().adjusted(12, 0, -12, 0);
    const IslandPanel *panel = IslandPanel::of(this);
    // Without a panel or a notch the text keeps the whole width between the margins of 12.
    if (const auto notch = panel ? panel->islandMetrics().notchSize : std::nullopt) {
        // Right of the notch, which sits in the middle of the surface.
        const int notchRight = int((width() + notch->width()) / 2);
        // With a view 600 wide and a notch of 200, notchRight is 400 and the text starts at 408.
        // setLeft keeps the right edge, so 180 remain for eliding.
        box.setLeft(notchRight + 8);
    }
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}
