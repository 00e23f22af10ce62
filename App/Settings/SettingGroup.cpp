/*
 * Paints a rounded fill behind a stack of rows and an outline of the same radius in front of them.
 * The fill comes from the group's own paint event, while the outline is a child widget outside the
 * layout, so the group sizes and raises it by hand.
 */
#include "App/Settings/SettingGroup.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "App/Settings/AppPalette.h"

namespace {

QPainterPath groupShape(const QRectF &bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds, SettingGroup::cornerRadius, SettingGroup::cornerRadius);
    return path;
}

// The outline sits on top of the rows, as a transparent sibling raised above them.
class GroupOutline final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppPalette::controlStroke(), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-point pen is centred on its path, so the path moves in by half a point: at a width
        // of 100 it runs from 0.5 to 99.5 and the stroke stays within the widget.
        painter.drawPath(groupShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

} // namespace

SettingGroup::SettingGroup(QWidget *parent)
    : QWidget(parent)
    , m_rows(new QVBoxLayout(this))
    , m_outline(new GroupOutline(this))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QWidget *SettingGroup::add(QWidget *row)
{
    m_rows->addWidget(row);
    // The row just added would otherwise be stacked above the outline and cover it.
    m_outline->raise();
    return row;
}

void SettingGroup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(groupShape(QRectF(rect())), AppPalette::groupFill());
}

void SettingGroup::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
}
