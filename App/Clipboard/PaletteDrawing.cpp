#include "App/Clipboard/PaletteDrawing.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include "App/Island/CompactView.h"

using namespace Qt::StringLiterals;

namespace PaletteDrawing {

namespace {

// Ligature names of the Material Design icon font for the symbols the palette draws.
QString glyphName(const QString &symbol)
{
    static const QHash<QString, QString> glyphs{
        {u"magnifyingglass"_s, u"search"_s},
        {u"xmark.circle.fill"_s, u"cancel"_s},
        {u"line.3.horizontal.decrease"_s, u"filter_list"_s},
        {u"ellipsis"_s, u"more_horiz"_s},
        {u"pause.circle.fill"_s, u"pause_circle_filled"_s},
        {u"checkmark"_s, u"check"_s},
        {u"clock"_s, u"schedule"_s},
        {u"plus"_s, u"add"_s},
        {u"chevron.left"_s, u"chevron_left"_s},
        {u"chevron.up.chevron.down"_s, u"unfold_more"_s},
        {u"curlybraces"_s, u"code"_s},
        {u"arrow.down.right.and.arrow.up.left"_s, u"fullscreen_exit"_s},
        {u"key.viewfinder"_s, u"vpn_key"_s},
        {u"number"_s, u"tag"_s},
        {u"link"_s, u"link"_s},
        {u"scissors"_s, u"content_cut"_s},
        {u"textformat"_s, u"text_fields"_s},
        {u"square.grid.2x2"_s, u"apps"_s},
        {u"text.alignleft"_s, u"format_align_left"_s},
        {u"chevron.left.forwardslash.chevron.right"_s, u"code"_s},
        {u"photo"_s, u"photo"_s},
        {u"paintpalette.fill"_s, u"palette"_s},
        {u"doc"_s, u"insert_drive_file"_s},
    };
    return glyphs.value(symbol);
}

} // namespace

QFont systemFont(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

void drawSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, qreal points, const QColor &color)
{
    const QString family = CompactView::symbolFontFamily();
    const QString glyph = glyphName(symbol);
    if (family.isEmpty() || glyph.isEmpty())
        return;
    QFont font(family);
    font.setPixelSize(std::max(1, qRound(points * 1.3)));
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph);
    painter.restore();
}

QIcon symbolIcon(const QString &symbol)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, QRectF(0, 0, 16, 16), symbol, 12, QColor(255, 255, 255, 217));
    return QIcon(pixmap);
}

QIcon dotIcon(const QColor &color)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pixmap);
}

} // namespace PaletteDrawing
