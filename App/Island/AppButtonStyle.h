#pragma once

#include <QColor>
#include <QFont>
#include <QProxyStyle>

#include "App/Shell/IslandAccent.h"

class QAbstractButton;
class QPainter;
class QRectF;
class AppSettings;
class UserDefaults;

// The one style of the app's text push buttons (the island editor's Cancel and Save, the settings
// panes' buttons): the label centred on a rounded face 26 points high whatever the font's metrics,
// 12 points of padding left and right, the width following the label. Three kinds:
// - prominent: the island accent's colour, the label white where it reads at 4.5:1 and black 85 %
//   on every accent today (white is too faint on all eight), semibold; dimmed to 0.75 while pressed;
// - plain: white 8 %, the label white 85 %, semibold; dimmed to 0.75 while pressed;
// - outlined: white 8 % (14 % while pressed) with a 1-point outline, the label in the primary text
//   colour, medium weight; pressing changes only the fill.
// Every kind is drawn at 0.4 while disabled (also when disabled by its container), and ringed while
// the keyboard is on it. The island's buttons have corners of 7 points, the windows' of 8. The accent
// is the settings' islandAccent item, taken at creation and again when the item changes (the
// button is then repainted); none is read while drawing.
//
// A Qt style for push buttons: apply() sets it on a button, which then owns it.
class AppButtonStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    enum class Kind { prominent, plain, outlined };
    struct Look
    {
        Kind kind;
        qreal cornerRadius;
    };
    static constexpr Look islandProminent{Kind::prominent, 7};
    static constexpr Look islandPlain{Kind::plain, 7};
    static constexpr Look windowPrimary{Kind::prominent, 8};
    static constexpr Look windowSecondary{Kind::outlined, 8};

    // `settings` must outlive the style; it may be none for a kind that shows no accent (the
    // accent is then the item's default).
    AppButtonStyle(Look look, const AppSettings *settings);

    const Look &look() const { return m_look; }
    IslandAccent accent() const { return m_accent; }

    // Styles `button` (owned by it from then on), with its font and the pointing hand.
    static AppButtonStyle *apply(QAbstractButton *button, Look look, const AppSettings *settings = nullptr);

    static QColor labelColor(Kind kind, IslandAccent accent);
    static QColor fillColor(Kind kind, IslandAccent accent, bool pressed);
    static qreal opacity(Kind kind, bool enabled, bool pressed);
    static QFont font(Kind kind);
    // The button's size for a label: its text width plus the padding, 26 points high.
    static QSize sizeFor(Kind kind, const QString &text);
    // The 26-point face inside `bounds`: full width, centred vertically.
    static QRectF faceRect(const QRectF &bounds);
    static void paint(QPainter &painter, const QRectF &bounds, const QString &text, Look look, bool enabled,
                      bool pressed, bool keyboardFocus, IslandAccent accent);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

Q_SIGNALS:
    // The accent this style paints with changed.
    void accentChanged();

private:
    Look m_look;
    IslandAccent m_accent = IslandAccent{};
};
