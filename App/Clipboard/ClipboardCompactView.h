#pragma once

#include <QWidget>

#include "App/Platform/Scheduler.h"

class ClipboardHistoryStore;

// The compact island of the "count" style on a display without a notch: in one row the history's
// state, the number of items or "Paused", and the title of a very recent copy. Redraws on store
// changes and on its own 2 s ticker.
//
// A minimal form: the text only; the symbol and the fades come with the island's content views.
class ClipboardCompactView : public QWidget
{
    Q_OBJECT
public:
    // `store` and `scheduler` are observed and must outlive the view.
    ClipboardCompactView(ClipboardHistoryStore *store, Scheduler *scheduler, QWidget *parent = nullptr);

    // The title of a copy made less than 8 s ago, else "Paused" while paused, else the count.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ClipboardHistoryStore *m_store;
    Scheduler *m_scheduler;
    ScheduledWork m_ticker;
};
