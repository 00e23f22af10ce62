#pragma once

#include <QWidget>

class ClipboardExpandedView;
class ClipboardHistoryStore;

// The expanded peek's shell: the peek's content view on the store, filling the box the island
// container gives it, from its top edge.
class ExpandedView final : public QWidget
{
    Q_OBJECT
public:
    // On the shared store.
    explicit ExpandedView(QWidget *parent = nullptr);
    // On `store` (observed; it must outlive the view).
    ExpandedView(ClipboardHistoryStore *store, QWidget *parent);

    ClipboardExpandedView *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ClipboardExpandedView *m_content;
};
