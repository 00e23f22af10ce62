#pragma once

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

// The island's square icon tile: a symbol of 12 points, semibold, in `tint`, centred in a 28 × 28
// tile with 8-point corners, filled white 16 % when highlighted and white 8 % otherwise. The whole
// square is its hit area. A tile given a menu opens it below itself on a click (the top bar's menus),
// and is a menu button, named by its tooltip, to a screen reader.
class BarIconLabel : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal side = 28;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal symbolPointSize = 12;

    BarIconLabel(const QString &icon, const QColor &tint, bool highlighted, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    QColor tint() const { return m_tint; }
    bool isHighlighted() const { return m_highlighted; }
    // The tile is a value of what it shows: its owner sets these when its state changes.
    void setIcon(const QString &icon);
    void setTint(const QColor &tint);
    void setHighlighted(bool highlighted);

    // A menu opened below the tile on a left click (none: the tile does nothing on a click).
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    // Opens the menu below the tile, as a left click does (nothing without a menu).
    void openMenu();

    // The keyboard is on this tile: its focus ring shows and a screen reader reads it as focused.
    // (The island's window never becomes active, so Qt's own focus never says so.)
    void setKeyFocusShown(bool shown);
    bool isKeyFocusShown() const { return m_keyFocusShown; }

    // The tile's fill: white 16 % highlighted, white 8 % otherwise.
    static QColor fill(bool highlighted);
    // Draws the tile centred in `bounds` (28 × 28), for views that paint their own controls.
    static void paint(QPainter &painter, const QRectF &bounds, const QString &icon, const QColor &tint,
                      bool highlighted);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_icon;
    QColor m_tint;
    bool m_highlighted;
    QPointer<QMenu> m_menu;
    bool m_keyFocusShown = false;
};
