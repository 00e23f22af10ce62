#pragma once

#include <QWidget>

#include "App/Island/IslandContent.h"

// The full-expanded palette's shell: the palette's content view, filling the box the island
// container gives it from its top-left corner. Two panels on two displays show the same palette.
class FullExpandedView final : public QWidget
{
    Q_OBJECT
public:
    // The content made by `makeContent` (none: an empty shell).
    explicit FullExpandedView(const IslandContentMaker &makeContent, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
};
