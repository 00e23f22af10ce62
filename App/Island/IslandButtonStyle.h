#pragma once

#include <QColor>
#include <QProxyStyle>

#include "App/Shell/IslandAccent.h"

class QAbstractButton;
class QPainter;
class QRectF;
class UserDefaults;

// The style of the island's text buttons (the editor's Cancel and Save): the label in the system
// font at 12 points semibold, 12 points of padding left and right, 26 points high, on a rounded
// rectangle (radius 7) filled with the island accent when prominent and white 8 % otherwise. A
// disabled button keeps its colours at 40 % opacity; a pressed one is drawn at 75 %. The accent is
// read from the user defaults at every drawing, so a change shows at the next one.
//
// A Qt style for push buttons: apply() sets it on a button, which then owns it.
class IslandButtonStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr qreal height = 26;
    static constexpr qreal horizontalPadding = 12;
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal fontPointSize = 12;

    // `defaults` must outlive the style.
    IslandButtonStyle(bool prominent, const UserDefaults &defaults);

    bool isProminent() const { return m_prominent; }

    // Styles `button` (owned by it from then on) and gives it the pointing hand.
    static IslandButtonStyle *apply(QAbstractButton *button, bool prominent, const UserDefaults &defaults);

    // The label's colour: prominent on yellow, teal, green or graphite: black 85 %; prominent on
    // orange, pink, purple or blue: white; not prominent: white 85 %.
    static QColor foreground(bool prominent, IslandAccent accent);
    // The accent's colour when prominent, white 8 % otherwise.
    static QColor background(bool prominent, IslandAccent accent);
    // 0.4 when disabled; else 0.75 while pressed and 1 when not.
    static qreal opacity(bool enabled, bool pressed);
    // The button's size for a label: its text width plus the padding, 26 points high.
    static QSize sizeFor(const QString &text);
    static void paint(QPainter &painter, const QRectF &bounds, const QString &text, bool prominent,
                      bool enabled, bool pressed, IslandAccent accent);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

private:
    bool m_prominent;
    const UserDefaults &m_defaults;
};
