#pragma once

#include <QChar>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

class QColor;
class QPainter;
class QRectF;

// The symbols the island draws, by symbol name ("doc.on.clipboard", "pin.fill", ...), each a glyph of
// the Material Design icon font (Debian's fonts-material-design-icons-iconfont). One table for the
// whole app: views name a symbol and never a glyph. The font is loaded once from its installed path.
// Drawing goes through QPainter in logical pixels, so a symbol is sharp at any device pixel ratio.
// Main thread only (the font database and the outline cache).
class Symbols final
{
public:
    struct Glyph
    {
        char16_t codePoint = 0;
        QString ligature;        // the font's own name of the glyph
        bool outlined = false;   // drawn as an outline of the filled glyph (the font has no outline form)
    };

    // The glyph of a symbol name; none for a name the table does not know.
    static std::optional<Glyph> glyph(const QString &symbolName);
    static bool contains(const QString &symbolName) { return glyph(symbolName).has_value(); }
    // Every symbol name in the table.
    static QStringList names();

    // Where the font is installed.
    static QString fontPath();
    // The font's family once loaded; empty when the font is not installed (symbols then draw nothing).
    static QString fontFamily();
    // The symbol font at the pixel size that matches text of `pointSize` points.
    static QFont font(qreal pointSize);
    // A symbol drawn at `pointSize` points is this many pixels high: the icon font's glyphs sit in a
    // padded square, so they are drawn larger than the text they stand beside.
    static int pixelSize(qreal pointSize);

    // Draws the symbol centred in `box`, in `color`, at the size of `pointSize`-point text. An unknown
    // name, or no font, draws nothing.
    static void draw(QPainter &painter, const QRectF &box, const QString &symbolName, qreal pointSize,
                     const QColor &color);
    // An icon that draws the symbol in `color` at whatever size and resolution it is asked for
    // (menu entries). An unknown name gives a null icon.
    static QIcon icon(const QString &symbolName, const QColor &color);
    // The same at an exact pixel size.
    static void drawAtPixelSize(QPainter &painter, const QRectF &box, const QString &symbolName,
                                int pixelSize, const QColor &color);
};
