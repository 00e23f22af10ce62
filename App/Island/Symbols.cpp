/*
 * Maps symbol names to glyphs of the icon font and paints them centred in a box. Views enter
 * through draw() with a point size or through icon(); both end in drawAtPixelSize(), which looks
 * the name up in a hash built from the table. Filled glyphs are drawn as cached static text,
 * outlined ones as a stroked contour from a second cache. The table, hash, font family and caches
 * are shared by the whole process and filled on first use, so the GUI application object must
 * exist before the first drawing.
 */
#include "App/Island/Symbols.h"

#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QStaticText>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// One row of the table. Two names may share a code point and differ only in `outlined`, as "pin"
// and "pin.fill" do with 0xf10d.
struct Entry
{
    const char16_t *name;
    char16_t codePoint;
    const char16_t *ligature;
    bool outlined;
};

// Symbol name → glyph. Kept in alphabetical order of the symbol names.
constexpr Entry table[] = {
    {u"app.dashed", 0xe162, u"select_all", false},
    {u"app.fill", 0xe5c3, u"apps", false},
    {u"arrow.clockwise", 0xe5d5, u"refresh", false},
    {u"arrow.clockwise.circle.fill", 0xe2e7, u"change_circle", false},
    {u"arrow.down.right.and.arrow.up.left", 0xf1cf, u"close_fullscreen", false},
    {u"checkmark", 0xe5ca, u"check", false},
    {u"checkmark.circle.fill", 0xe86c, u"check_circle", false},
    {u"chevron.left", 0xe5cb, u"chevron_left", false},
    {u"chevron.left.forwardslash.chevron.right", 0xe86f, u"code", false},
    {u"chevron.up.chevron.down", 0xe5d7, u"unfold_more", false},
    {u"circle.dashed", 0xe836, u"radio_button_unchecked", false},
    {u"clock", 0xe8b5, u"schedule", false},
    {u"curlybraces", 0xead3, u"data_object", false},
    {u"doc", 0xe24d, u"insert_drive_file", false},
    {u"doc.on.clipboard", 0xe14f, u"content_paste", false},
    {u"doc.on.clipboard.fill", 0xe14f, u"content_paste", false},
    {u"ellipsis", 0xe5d3, u"more_horiz", false},
    {u"ellipsis.circle", 0xef64, u"pending", false},
    {u"envelope", 0xe0e1, u"mail_outline", false},
    {u"exclamationmark.triangle.fill", 0xe002, u"warning", false},
    {u"eye", 0xe8f4, u"visibility", false},
    {u"gearshape.fill", 0xe8b8, u"settings", false},
    {u"globe", 0xe80b, u"public", false},
    {u"key.viewfinder", 0xe0da, u"vpn_key", false},
    {u"keyboard", 0xe312, u"keyboard", false},
    {u"line.3.horizontal.decrease", 0xe152, u"filter_list", false},
    {u"link", 0xe157, u"link", false},
    {u"lock", 0xe899, u"lock_outline", false},
    {u"lock.fill", 0xe897, u"lock", false},
    {u"lock.open", 0xe898, u"lock_open", false},
    {u"magnifyingglass", 0xe8b6, u"search", false},
    {u"minus", 0xe15b, u"remove", false},
    {u"minus.circle.fill", 0xe15c, u"remove_circle", false},
    {u"number", 0xe9ef, u"tag", false},
    {u"paintbrush.fill", 0xe3ae, u"brush", false},
    {u"paintpalette.fill", 0xe40a, u"palette", false},
    {u"pause.circle", 0xe036, u"pause_circle_outline", false},
    {u"pause.circle.fill", 0xe035, u"pause_circle_filled", false},
    {u"photo", 0xe410, u"photo", false},
    {u"pin", 0xf10d, u"push_pin", true},
    {u"pin.fill", 0xf10d, u"push_pin", false},
    {u"plus", 0xe145, u"add", false},
    {u"power", 0xe8ac, u"power_settings_new", false},
    {u"rectangle.on.rectangle.angled", 0xe3e0, u"filter_none", false},
    {u"scissors", 0xe14e, u"content_cut", false},
    {u"square.and.pencil", 0xe3c9, u"edit", false},
    {u"square.grid.2x2", 0xe9b0, u"grid_view", false},
    {u"text.alignleft", 0xe236, u"format_align_left", false},
    {u"text.quote", 0xe244, u"format_quote", false},
    {u"textformat", 0xe262, u"text_fields", false},
    {u"wrench.and.screwdriver.fill", 0xe869, u"build", false},
    {u"xmark", 0xe5cd, u"close", false},
    {u"xmark.circle.fill", 0xe5c9, u"cancel", false},
    {u"xmark.octagon.fill", 0xe99a, u"dangerous", false},
};

// Built on the first call. The values point into the constant table, which lives as long as the
// program, so they never dangle. Names must be unique: a repeated one would replace the earlier
// row here, while names() would still list both.
const QHash<QString, const Entry *> &index()
{
    static const QHash<QString, const Entry *> entries = [] {
        QHash<QString, const Entry *> map;
        for (const Entry &entry : table)
            map.insert(QString::fromUtf16(entry.name), &entry);
        return map;
    }();
    return entries;
}

// The outline of a glyph at a pixel size, built once per glyph and size.
const QPainterPath &outlinePath(char16_t codePoint, int pixelSize)
{
    static QHash<quint64, QPainterPath> cache;
    // The code point fills the upper 32 bits and the size the lower 32, so no two pairs share a
    // key: 0xf10d at 17 pixels gives 0x0000f10d00000011.
    const quint64 key = (quint64(codePoint) << 32) | quint32(pixelSize);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QFont font(Symbols::fontFamily());
    font.setPixelSize(pixelSize);
    QPainterPath path;
    // The text starts at (0, 0) on its baseline, so the contour lies mostly at negative y and the
    // caller has to translate the painter to the glyph's baseline.
    path.addText(0, 0, font, QString(QChar(codePoint)));
    // The reference points into the hash and holds only until a later insertion, which may move
    // the entries. Use it before asking for another outline.
    return *cache.insert(key, path);
}

// Draws a symbol into whatever rectangle an icon is asked for.
class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(color)
    {
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        // Fades the colour's own alpha rather than replacing it: a colour at 0.5 becomes 0.2 when
        // disabled.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        // The glyph's padded square fills the icon's rectangle.
        Symbols::drawAtPixelSize(*painter, QRectF(rect), m_name, std::min(rect.width(), rect.height()), color);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined, so it must be cleared before the glyph is painted
        // over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // QIcon asks for a copy when a shared icon is about to be changed; the copy belongs to the
    // caller.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_color); }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

QIcon Symbols::icon(const QString &symbolName, const QColor &color)
{
    if (!contains(symbolName))
        return {};
    // The icon takes ownership of the engine. The name was checked above, because an engine with
    // an unknown name would give a non-null icon that paints nothing.
    return QIcon(new SymbolIconEngine(symbolName, color));
}

std::optional<Symbols::Glyph> Symbols::glyph(const QString &symbolName)
{
    // value() gives a null pointer for a name that isn't in the hash, which becomes the empty
    // result.
    const Entry *entry = index().value(symbolName);
    if (!entry)
        return std::nullopt;
    return Glyph{entry->codePoint, QString::fromUtf16(entry->ligature), entry->outlined};
}

QStringList Symbols::names()
{
    QStringList names;
    for (const Entry &entry : table)
        names.append(QString::fromUtf16(entry.name));
    return names;
}

QString Symbols::fontPath()
{
    return u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s;
}

QString Symbols::fontFamily()
{
    // Loaded as an application font from the package's path, so the family is ours whether or not
    // fontconfig lists it. Needs the application object (a GUI one) to exist at the first call.
    static const QString family = [] {
        // A missing file or a failed load both end as id -1 and an empty family. The static keeps
        // that answer too, so a font installed while the app runs is not picked up until the next
        // start.
        const int id = QFile::exists(fontPath()) ? QFontDatabase::addApplicationFont(fontPath()) : -1;
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

int Symbols::pixelSize(qreal pointSize)
{
    // Rounds to whole pixels, as QFont needs an integer size: 13 points give 16.9, so 17 pixels.
    // The lower limit of 1 covers zero and negative sizes, which QFont rejects.
    return std::max(1, int(std::lround(pointSize * 1.3)));
}

QFont Symbols::font(qreal pointSize)
{
    QFont font(fontFamily());
    font.setPixelSize(pixelSize(pointSize));
    return font;
}

void Symbols::draw(QPainter &painter, const QRectF &box, const QString &symbolName, qreal pointSize,
                   const QColor &color)
{
    drawAtPixelSize(painter, box, symbolName, pixelSize(pointSize), color);
}

void Symbols::drawAtPixelSize(QPainter &painter, const QRectF &box, const QString &symbolName, int pixelSize,
                              const QColor &color)
{
    const Entry *entry = index().value(symbolName);
    const QString family = fontFamily();
    if (!entry || family.isEmpty())
        return;
    // An icon asked to paint into an empty rectangle arrives with size 0. The limit is applied
    // before the cache keys are made, so they hold the size really drawn.
    pixelSize = std::max(1, pixelSize);
    if (!entry->outlined) {
        // Shaped once per glyph and size; every later drawing is a blit from the glyph cache.
        struct Prepared
        {
            QFont font;
            QStaticText text;
            QSizeF size;
        };
        static QHash<quint64, Prepared> cache;
        const quint64 key = (quint64(entry->codePoint) << 32) | quint32(pixelSize);
        // The font, the prepared text and its measured size are kept together, since the prepared
        // layout is valid only for the font it was made with. The colour is not part of the key:
        // it comes from the pen at drawing time, so one entry serves every colour.
        auto found = cache.constFind(key);
        if (found == cache.constEnd()) {
            QFont font(family);
            font.setPixelSize(pixelSize);
            QStaticText text(QString(QChar(entry->codePoint)));
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), font);
            const QFontMetricsF metrics(font);
            const QSizeF size(metrics.horizontalAdvance(QChar(entry->codePoint)), metrics.height());
            found = cache.insert(key, Prepared{font, text, size});
        }
        painter.save();
        painter.setFont(found->font);
        painter.setPen(color);
        // Static text is placed by its top left corner, so half the advance and half the line
        // height are taken from the centre. A glyph 17 wide and 17 high in a 42-pixel box starts
        // at 21 - 8.5 = 12.5 both ways.
        painter.drawStaticText(QPointF(box.center().x() - found->size.width() / 2,
                                       box.center().y() - found->size.height() / 2),
                               found->text);
        painter.restore();
        return;
    }
    // The outline form: the filled glyph's contour, stroked, placed where drawText would put the
    // glyph (its advance and line box centred in the box).
    const QPainterPath &path = outlinePath(entry->codePoint, pixelSize);
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QChar(entry->codePoint));
    // The path is placed by its baseline, not its top, so the ascent is added back after centring
    // the line box. With ascent 17, descent 0 and a centre at y 21, the baseline is at 21 - 8.5 +
    // 17 = 29.5. This keeps the outlined and filled forms of a symbol in the same place.
    const QPointF origin(box.center().x() - width / 2,
                         box.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    painter.setBrush(Qt::NoBrush);
    // The stroke grows with the glyph but never gets thinner than one logical pixel: 24 pixels
    // give a width of 2, while 10 would give 0.83 and is raised to 1.
    painter.setPen(QPen(color, std::max(1.0, pixelSize / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}
