#pragma once

#include <QFont>
#include <QProxyStyle>

class QAbstractButton;
class QPainter;
class QRectF;

// What the settings window's two button styles share: a label centred on a rounded rectangle
// (radius 8) 26 points high whatever the font's metrics, 12 points of padding left and right, the
// width following the label. No hover state and no animation. A Qt style for push buttons: the
// subclasses' apply() sets one on a button, which then owns it; the button's enabled and pressed
// states are read at each drawing, so a button disabled by its container is drawn dimmed.
class AppButtonStyle : public QProxyStyle
{
    Q_OBJECT
public:
    static constexpr qreal height = 26;
    static constexpr qreal horizontalPadding = 12;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal fontPointSize = 12;

    // The label's font.
    virtual QFont labelFont() const = 0;
    // Draws a button of `text` vertically centred in `bounds`.
    virtual void paint(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
                       bool pressed) const = 0;

    // The button's size for a label: the text's width plus the padding, 26 points high.
    QSize sizeFor(const QString &text) const;
    // The 26-point face inside `bounds`: full width, centred vertically.
    static QRectF faceRect(const QRectF &bounds);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

protected:
    AppButtonStyle() = default;
    // Sets this style on `button` (which takes ownership), with its font and the pointing hand.
    void install(QAbstractButton *button);
};
