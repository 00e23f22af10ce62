/*
 * Draws the island's icon tile and, once a menu is set, opens that menu from a left click or a
 * screen reader's action, both through openMenu. The setters store a value and repaint only on a
 * change. The static paint does the drawing for the widget itself and for other views, while a
 * small accessibility class reads the tile's live state.
 */
#include "App/Island/BarIconLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "App/Island/AppStyle.h"
#include "App/Island/HostWindowReader.h"
#include "App/Island/IslandPalette.h"
#include "App/Island/Symbols.h"

namespace {

// A tile with a menu is a menu button to a screen reader: named by its tooltip unless it has a name
// of its own, pressed or asked for its menu, it opens the menu as a click does. A tile without a
// menu is a picture of a state.
class BarIconLabelAccessible final : public QAccessibleWidget
{
public:
    explicit BarIconLabelAccessible(BarIconLabel *tile)
        : QAccessibleWidget(tile, QAccessible::ButtonMenu)
    {
    }
    // Worked out on each call, because a menu may be set or go away after this interface was
    // created.
    QAccessible::Role role() const override { return tile()->menu() ? QAccessible::ButtonMenu : QAccessible::Graphic; }
    QString text(QAccessible::Text kind) const override
    {
        // The tooltip stands in only while no accessible name is set; other kinds of text fall
        // through to the base class.
        if (tile()->accessibleName().isEmpty()) {
            // Named by its tooltip, which a screen reader then does not read again as the
            // description.
            if (kind == QAccessible::Name)
                return tile()->toolTip();
            if (kind == QAccessible::Description && tile()->accessibleDescription().isEmpty())
                return {};
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = tile()->menu() != nullptr;
        // Either source of focus counts: Qt's own, or the flag set through setKeyFocusShown.
        state.focused = state.focused || tile()->isKeyFocusShown();
        return state;
    }
    QStringList actionNames() const override
    {
        if (!tile()->menu())
            return {};
        return {showMenuAction(), pressAction()};
    }
    void doAction(const QString &name) override
    {
        // Both actions do the same thing, and openMenu itself copes with a tile that has no menu.
        if (name == showMenuAction() || name == pressAction())
            tile()->openMenu();
    }

private:
    BarIconLabel *tile() const { return static_cast<BarIconLabel *>(widget()); }
};

// Qt offers each factory the class name and the object; returning null leaves other classes to
// other factories. The name check is what makes the cast below valid.
QAccessibleInterface *barIconLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("BarIconLabel") && object && object->isWidgetType())
        return new BarIconLabelAccessible(static_cast<BarIconLabel *>(object));
    return nullptr;
}

} // namespace

BarIconLabel::BarIconLabel(const QString &icon, const QColor &tint, bool highlighted, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_tint(tint)
    , m_highlighted(highlighted)
{
    // Runs for every tile, but Qt keeps a given factory only once.
    QAccessible::installFactory(barIconLabelAccessible);
    setFixedSize(sizeHint());
    // The rounded corners leave pixels unpainted, so Qt must still draw what lies behind the tile.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void BarIconLabel::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void BarIconLabel::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void BarIconLabel::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void BarIconLabel::setMenu(QMenu *menu)
{
    // Called when the tile goes from no menu to having one; replacing one menu with another skips
    // it.
    if (menu && !m_menu)
        hoverPointer(this);
    // Held in a QPointer, so the tile does not own the menu and sees null once it is deleted
    // elsewhere.
    m_menu = menu;
}

QColor BarIconLabel::fill(bool highlighted)
{
    return highlighted ? IslandPalette::strongFill() : IslandPalette::subtleFill();
}

void BarIconLabel::paint(QPainter &painter, const QRectF &bounds, const QString &icon, const QColor &tint,
                         bool highlighted)
{
    // The tile keeps its 28 × 28 size whatever the bounds: in bounds 40 wide starting at 0, it
    // begins at 20 - 14 = 6.
    const QRectF tile(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(highlighted));
    painter.drawRoundedRect(tile, cornerRadius, cornerRadius);
    // Restored before the symbol is drawn, so the caller's pen, brush and hints are back and the
    // symbol does not inherit the tile's.
    painter.restore();
    Symbols::draw(painter, tile, icon, symbolPointSize, tint);
}

QSize BarIconLabel::sizeHint() const
{
    return {int(side), int(side)};
}

void BarIconLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_icon, m_tint, m_highlighted);
    if (m_keyFocusShown || hasFocus())
        AppStyle::paintFocusRing(painter, QRectF(rect()), cornerRadius);
}

void BarIconLabel::setKeyFocusShown(bool shown)
{
    if (m_keyFocusShown == shown)
        return;
    m_keyFocusShown = shown;
    update();
}

void BarIconLabel::openMenu()
{
    // popup returns at once rather than waiting for a choice. The point is the tile's bottom left
    // corner in screen coordinates.
    if (m_menu)
        m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void BarIconLabel::mousePressEvent(QMouseEvent *event)
{
    if (m_menu && event->button() == Qt::LeftButton) {
        event->accept();
        openMenu();
        return;
    }
    // Other buttons, and clicks on a tile without a menu, get QWidget's default handling, which
    // lets the press go on to the parent.
    QWidget::mousePressEvent(event);
}
