#pragma once

#include <QWidget>

#include "App/Island/IslandContent.h"

// The expanded peek's shell: the peek's content view, filling the box the island container gives
// it, from its top edge.
class ExpandedView final : public QWidget
{
    Q_OBJECT
public:
    // The content made by `makeContent` (none: an empty shell).
    explicit ExpandedView(const IslandContentMaker &makeContent, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
};
