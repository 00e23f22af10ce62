/*
 * Paints one centred line of text, chosen again on each repaint from the store's latest item,
 * paused flag and item count. Store signals and the ticker only schedule repaints; text() makes
 * the choice against the scheduler's clock, so no text is kept between paints. The ticker is
 * started when the view is shown and cancelled when it is hidden.
 */
#include "App/Clipboard/ClipboardCompactView.h"

#include <QPainter>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardItemDisplay.h"

ClipboardCompactView::ClipboardCompactView(ClipboardHistoryStore *store, Scheduler *scheduler,
                                           QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scheduler(scheduler)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_store, &ClipboardHistoryStore::itemsChanged, this, qOverload<>(&QWidget::update));
    connect(m_store, &ClipboardHistoryStore::pausedChanged, this, qOverload<>(&QWidget::update));
}

QString ClipboardCompactView::text() const
{
    if (const auto latest = m_store->latestItem()) {
        // A copy 7,999 ms old still shows its title; at 8,000 ms the choice falls through to the
        // paused state or the count.
        if (latest->lastUsedAt().msecsTo(m_scheduler->now()) < 8000)
            return visibleTitle(*latest);
    }
    if (m_store->isPaused())
        return QStringLiteral("Paused");
    return QString::number(m_store->items().size());
}

void ClipboardCompactView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::white);
    // The 16 taken off the width for eliding equals the two side margins of 8.
    painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 16));
}

void ClipboardCompactView::showEvent(QShowEvent *event)
{
    // No store signal marks the moment a title gets too old, so without the ticker it would stay
    // until the next store change.
    QWidget::showEvent(event);
    // Ticks only while shown: a hidden view wakes nothing up.
    m_ticker = m_scheduler->repeating(std::chrono::seconds(2), [this] { update(); });
}

void ClipboardCompactView::hideEvent(QHideEvent *event)
{
    m_ticker.cancel();
    QWidget::hideEvent(event);
}
