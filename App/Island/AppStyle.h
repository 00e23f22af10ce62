#pragma once

#include <QColor>
#include <QFont>

class QPainter;
class QPalette;
class QRectF;

// The app's one look, in the manner of a style sheet written as code: the colours, fonts, radii and
// metrics that the island, the palette, the preview and the settings, setup and update windows are
// drawn with, and the dark palette with which Qt draws its own pieces (menus, pickers' popups,
// scroll bars, message boxes and dialogs, line edits, tooltips). Every colour here is fixed: the
// windows are dark whatever the desktop's theme. Main thread only.
namespace AppStyle {

// White at `opacity` (0 to 1): the fills, strokes and texts of the dark look.
QColor white(qreal opacity);
// An opaque grey of `level` (0 black to 1 white).
QColor grey(qreal level);

struct Colors
{
    QColor windowBackground = QColor::fromRgbF(0.02f, 0.02f, 0.03f);   // settings, setup, update
    QColor raisedBackground = QColor::fromRgbF(0.11f, 0.11f, 0.12f);   // menus, popups, dialogs
    QColor fieldBackground = QColor::fromRgbF(0.16f, 0.16f, 0.17f);    // line edits, lists
    QColor buttonBackground = QColor::fromRgbF(0.2f, 0.2f, 0.21f);     // Qt-drawn buttons
    // The three strengths of text. Each reads at 4.5:1 or more on every neutral surface it is drawn
    // on: the windows, the island, cards (hovered too), fields and menus; tertiary is the weakest
    // that still does (white 38 % read at 3.4:1 on the windows).
    QColor primaryText = white(0.96);
    QColor secondaryText = white(0.55);
    QColor tertiaryText = white(0.5);
    // Text on a card's header, whose tint (up to 36 % brightness) is lighter than the neutral
    // surfaces: secondary text there needs more white.
    QColor secondaryTextOnTint = white(0.76);
    QColor subtleFill = white(0.08);
    QColor mediumFill = white(0.12);
    QColor strongFill = white(0.16);
    QColor hairline = white(0.08);
    // Text that says something failed: the system red, opaque (at 75 % it read at 3.6:1).
    QColor errorText = QColor::fromRgbF(1.0f, 0.231f, 0.188f);
    // The keyboard's place: a blue that reads on the dark windows, on white and on every accent.
    QColor focusRing = QColor::fromRgbF(0.04f, 0.52f, 1.0f);
    // Qt's selection in lists and menus when a window names no accent of its own: a deeper blue
    // than the focus ring, so that white text on it reads at 4.5:1.
    QColor selection = QColor::fromRgbF(0.0f, 0.4f, 0.85f);
};

struct Radii
{
    qreal islandButton = 7;   // the island's text buttons
    qreal button = 8;         // the windows' text buttons, steppers
    qreal menu = 8;
};

struct Metrics
{
    qreal buttonHeight = 26;
    qreal buttonPadding = 12;        // left and right of a button's label
    qreal buttonFontPoints = 12;
    qreal focusRingWidth = 2;
    qreal disabledOpacity = 0.4;
    qreal pressedOpacity = 0.75;
};

const Colors &colors();
inline constexpr Radii radii{};
inline constexpr Metrics metrics{};

// The least contrast of a text against what it is drawn on (WCAG 2, normal text).
inline constexpr qreal minimumTextContrast = 4.5;
// WCAG 2 relative luminance of an opaque colour (its alpha is ignored).
qreal relativeLuminance(const QColor &colour);
// `top` drawn over the opaque `bottom`, as the painter blends them.
QColor composite(const QColor &top, const QColor &bottom);
// The contrast ratio (1 to 21) of `text`, drawn over the opaque `background`, against it.
qreal contrastRatio(const QColor &text, const QColor &background);
// The label colour for text on an opaque `fill` (an accent, a selection): white where it reads at
// 4.5:1, else black at 85 %, else black.
QColor textOn(const QColor &fill);

// The system font at `points` and `weight`.
QFont font(qreal points, QFont::Weight weight = QFont::Normal);

// The dark palette of Qt's own pieces; `highlight` is the selection colour (a window may pass its
// accent).
QPalette palette(const QColor &highlight = colors().selection);
// Sets Fusion with the dark palette (and tooltips to match) on the application: once, at start,
// before any window exists.
void install();

// A focus ring of focusRingWidth just inside `bounds`, with corners of `radius`.
void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius);

} // namespace AppStyle
