#pragma once

#include <QWidget>

class AppIconCache;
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
    // On `store` (observed; it must outlive the view), with the app icons of `icons` (none: the
    // kind's symbols instead).
    ExpandedView(ClipboardHistoryStore *store, QWidget *parent, AppIconCache *icons = nullptr);

    ClipboardExpandedView *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ClipboardExpandedView *m_content;
};
