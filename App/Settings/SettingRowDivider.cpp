#include "App/Settings/SettingRowDivider.h"

#include <QPainter>

#include "App/Settings/AppPalette.h"

SettingRowDivider::SettingRowDivider(QWidget *parent)
    : QWidget(parent)
{
    // A widget is a whole number of points high: the rule takes the top half of one.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingRowDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(leadingInset, 0, width() - leadingInset, 0.5), AppPalette::divider());
}
