/*
 * Gives a message box a symbol in the given colour, rendered for the box's pixel ratio, strips its
 * button icons and has its buttons listed in screen order.
 */
#include "App/Island/MessageBoxSymbol.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>

#include "App/Island/AccessibleWindow.h"
#include "App/Island/Symbols.h"

namespace {

// The size a message box gives its icon.
constexpr int symbolSide = 48;

} // namespace

void setMessageBoxSymbol(QMessageBox &box, const QString &symbolName, const QColor &color)
{
    box.setIconPixmap(Symbols::icon(symbolName, color).pixmap(QSize(symbolSide, symbolSide), box.devicePixelRatioF()));
    for (QAbstractButton *button : box.buttons())
        button->setIcon(QIcon());
    listButtonsInScreenOrder(box.findChild<QDialogButtonBox *>());
}
