#pragma once

#include <QWidget>

class ClipboardHistoryStore;

// The expanded peek's content: the latest copy, or a notice when the history is empty or paused.
// It takes the box its parent gives it and draws from its top edge; on a notched display the
// text stands in the wing right of the notch (the panel's IslandMetrics).
//
// A minimal form: one line of text. The peek's full design (two wings, icons, the kind's accent)
// comes with the island's content views.
class ClipboardExpandedView : public QWidget
{
    Q_OBJECT
public:
    // `store` is observed and must outlive the view; none shows the empty notice.
    explicit ClipboardExpandedView(ClipboardHistoryStore *store, QWidget *parent = nullptr);

    // What the view shows: the latest item's visible title, "Paused" while history is paused and
    // nothing was copied, "No clips yet" for an empty history.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ClipboardHistoryStore *m_store;
};
