#pragma once

#include <QWidget>

class QPainter;
class QRectF;

// What stands in for a concealed item's content: a lock on a faint circle of `size` points,
// centred in whatever space it is given. Shows no text; its accessible name is "Hidden".
class LockedContent final : public QWidget
{
    Q_OBJECT
public:
    explicit LockedContent(qreal size, QWidget *parent = nullptr);

    qreal symbolSize() const { return m_size; }

    // Draws the placeholder centred in `bounds`, for cards that paint their content themselves.
    static void paint(QPainter &painter, const QRectF &bounds, qreal size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};
