/*
 * Paints the body of a clip card, choosing one layout by the form that
 * ClipboardCardView::contentForm gives the item. The pictures come ready in the value, and a
 * missing one leads to a symbol or a simpler layout rather than a wait; only the icon of a file
 * without thumbnail is looked up while painting. Texts go through CardText, whose returned heights
 * place what follows below. Clips and render hints for pictures are set between save and restore,
 * so they do not reach the texts drawn after them.
 */
#include "App/Palette/ClipboardCardContent.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/EmailAvatar.h"
#include "App/Content/LockedContent.h"
#include "App/Island/AppStyle.h"
#include "App/Island/Symbols.h"
#include "App/Palette/CardText.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace ClipboardCardContent {

namespace {

using AppStyle::white;
using Form = ClipboardCardView::ContentForm;

// The part of `image` that fills `target` with its aspect kept (the rest cut off), centred.
QRectF fillSource(const QSizeF &image, const QSizeF &target)
{
    const qreal scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return {(image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
            shown.height()};
}

// `image` shrunk to fit `box` with its aspect kept, centred.
QRectF fitRect(const QSizeF &image, const QRectF &box)
{
    const qreal scale = std::min(box.width() / image.width(), box.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height()};
}

// The icon of a file as the desktop shows it, from its type by name (no file is read).
std::optional<QImage> fileIcon(const QString &path, int pixels)
{
    static QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull() && QFileInfo(path).isDir())
        icon = QIcon::fromTheme(u"folder"_s);
    if (icon.isNull())
        return std::nullopt;
    return icon.pixmap(QSize(pixels, pixels)).toImage();
}

} // namespace

// Each case draws its form and returns. The pen, brush and font may be left changed, so the caller
// should not count on them afterwards.
void paint(QPainter &painter, const QRectF &area, const ClipboardCardView::Value &value, qreal pixelRatio)
{
    const ClipboardItem &shown = value.item;
    const QString text = shown.text().value_or(QString());
    switch (ClipboardCardView::contentForm(shown, value.ownBoard)) {
    // Only the lock is painted here; neither the title nor the text read above is drawn.
    case Form::locked:
        LockedContent::paint(painter, area, 54);
        return;
    case Form::titled: {
        const QRectF box = area.adjusted(10, 10, -10, -10);
        // The height used decides where the excerpt starts: a title of one line leaves it more
        // room than a title of two.
        const qreal used = CardText::drawBlock(painter, box, shown.displayTitle(),
                                         {IslandFont::system(13, QFont::DemiBold), Qt::white, 2});
        const auto design = shown.kind() == ClipboardItemKind::code ? IslandFont::Design::monospaced
                                                                    : IslandFont::Design::standard;
        // Only the top edge moves, so the excerpt fills what is left down to the same bottom
        // margin. A title 32 high puts it 37 below the top of the box.
        CardText::drawBlock(painter, box.adjusted(0, used + 5, 0, 0), cardExcerpt(text),
                      {IslandFont::system(11.5, QFont::Normal, design), white(0.62), 0, 1.5});
        return;
    }
    case Form::email: {
        const QString address = emailAddress(shown).value_or(QString());
        const QRectF box = area.adjusted(10, 10, -10, -10);
        EmailAvatar::paint(painter, QRectF(box.left(), box.top(), 40, 40), address, 40);
        const QFont nameFont = IslandFont::system(13, QFont::DemiBold);
        // The name starts below the 40-point avatar and a gap of 8. The address follows it, cut in
        // the middle when long so that its beginning and its domain both stay visible.
        const qreal nameTop = box.top() + 40 + 8;
        CardText::drawLine(painter, QRectF(box.left(), nameTop, box.width(), CardText::lineHeight(nameFont)), ClipboardCardView::emailDisplayName(address),
                 nameFont, Qt::white);
        CardText::drawBlock(painter, QRectF(box.left(), nameTop + CardText::lineHeight(nameFont) + 2, box.width(), box.bottom()),
                      address, {IslandFont::system(11), white(0.55), 2, 0, Qt::ElideMiddle});
        return;
    }
    case Form::code: {
        const QFont font = IslandFont::system(10.5, QFont::Normal, IslandFont::Design::monospaced);
        const qreal height = CardText::lineHeight(font);
        qreal y = area.top() + 10;
        // Code is not wrapped: each line is cut at the right edge, which keeps the indentation and
        // line structure readable.
        for (const QString &line : ClipboardCardView::codeLines(cardExcerpt(text))) {
            // Compares the top of the line, so the last one may be only partly visible and is cut
            // by the card's clip. With lines of 14 in an area 100 high, tops fall at 10, 26.5 and
            // so on to 92.5; the next, at 109, ends the loop.
            if (y > area.bottom())
                break;
            CardText::drawLine(painter, QRectF(area.left() + 10, y, area.width() - 20, height), line.isEmpty() ? u" "_s : line,
                     font, white(0.86));
            // Advances for an empty line too, so blank lines keep their row.
            y += height + 2.5;
        }
        return;
    }
    case Form::link: {
        const std::optional<LinkPreview> &preview = value.linkPreview;
        const QString host = linkHost(shown).value_or(u"Link"_s);
        // The page's title if the preview has one, else the host, else the word "Link", so a card
        // has a heading before any preview arrives.
        const QString title = preview && preview->title ? *preview->title : host;
        const std::optional<QImage> &picture = value.linkPicture;
        const std::optional<QImage> &icon = value.linkIcon;
        // With a picture, the card shows a band and the title only; the address is drawn just in
        // the layout without one.
        if (picture && !picture->isNull()) {
            const QRectF band(area.left(), area.top(), area.width(), 82);
            // Black shows through where the picture is transparent.
            painter.fillRect(band, Qt::black);
            painter.save();
            painter.setClipRect(band, Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(band, *picture, fillSource(picture->size(), band.size()));
            painter.restore();
            qreal x = area.left() + 10;
            const qreal top = band.bottom() + 7;
            if (icon && !icon->isNull()) {
                QPainterPath clip;
                const QRectF iconBox(x, top + 1, 14, 14);
                clip.addRoundedRect(iconBox, 3, 3);
                painter.save();
                painter.setClipPath(clip, Qt::IntersectClip);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(iconBox, *icon);
                painter.restore();
                // The title gives way to the icon: in an area 200 wide it starts at 30 and is 160
                // wide, against 10 and 180 without an icon.
                x += 14 + 6;
            }
            CardText::drawBlock(painter, QRectF(x, top, area.right() - 10 - x, area.bottom() - top), title,
                          {IslandFont::system(12, QFont::DemiBold), Qt::white, 2});
            return;
        }
        const QRectF box = area.adjusted(10, 10, -10, -10);
        const QRectF tile(box.left(), box.top(), 30, 30);
        QColor tileFill = value.tint;
        // Multiplies the tint's own alpha instead of replacing it, so a tint that is already
        // translucent becomes fainter still: 1.0 gives 0.35 and 0.5 gives 0.175.
        tileFill.setAlphaF(tileFill.alphaF() * 0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tileFill);
        painter.drawRoundedRect(tile, 7, 7);
        if (icon && !icon->isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The 20-point icon sits in the middle of the 30-point tile, leaving 5 on each side.
            painter.drawImage(QRectF(tile.center().x() - 10, tile.center().y() - 10, 20, 20), *icon);
            painter.restore();
        } else {
            Symbols::draw(painter, tile, u"globe"_s, 15, white(0.9));
        }
        const qreal titleTop = tile.bottom() + 6;
        const qreal used = CardText::drawBlock(painter, QRectF(box.left(), titleTop, box.width(), box.bottom() - titleTop),
                                         title, {IslandFont::system(13, QFont::DemiBold), Qt::white, 2});
        // Without a title the heading is only the host, so the address below may take four lines
        // instead of two.
        const bool hasTitle = preview && preview->title;
        const qreal urlTop = titleTop + used + 6;
        // The height is held at 0 when the title has used up the area, so it is never negative.
        CardText::drawBlock(painter, QRectF(box.left(), urlTop, box.width(), std::max(0.0, area.bottom() - urlTop)), text,
                      {IslandFont::system(11), white(0.55), hasTitle ? 2 : 4});
        return;
    }
    case Form::color: {
        // When no colour can be made of the item, the area stays unpainted and only the label is
        // drawn.
        if (const std::optional<QColor> swatch = swatchColor(shown))
            painter.fillRect(area, *swatch);
        const QFont font = IslandFont::system(13, QFont::DemiBold, IslandFont::Design::monospaced);
        // Set from the bottom up, so the label keeps its margin of 10 whatever the font's height.
        // A copied " #ff8800 " reads "#FF8800".
        CardText::drawLine(painter, QRectF(area.left() + 10, area.bottom() - 10 - CardText::lineHeight(font), area.width() - 20,
                                 CardText::lineHeight(font)),
                 Text::trimmedWhitespaceAndNewlines(text).toUpper(), font, swatchLabelColor(shown));
        return;
    }
    case Form::image: {
        const std::optional<QImage> &thumbnail = value.thumbnail;
        // The symbol stands in until a thumbnail exists; ClipboardCardHost announces the card as
        // changed when the store has one ready.
        if (thumbnail && !thumbnail->isNull()) {
            painter.fillRect(area, Qt::black);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(area, *thumbnail, fillSource(thumbnail->size(), area.size()));
            painter.restore();
        } else {
            Symbols::draw(painter, area, u"photo"_s, 24, white(0.35));
        }
        return;
    }
    case Form::file: {
        const QStringList paths = shown.filePaths().value_or(QStringList());
        const std::optional<QImage> &thumbnail = value.thumbnail;
        if (thumbnail && !thumbnail->isNull()) {
            const QFont font = IslandFont::system(11.5, QFont::DemiBold);
            const qreal titleHeight = CardText::lineHeight(font);
            const QRectF box = area.adjusted(12, 10, -12, -4);
            // The picture gets what remains above the title line and a gap of 7.
            const QRectF picture = fitRect(thumbnail->size(), box.adjusted(0, 0, 0, -(titleHeight + 7)));
            // The shadow: black 45 %, 4 points soft, 2 points down.
            painter.save();
            painter.setPen(Qt::NoPen);
            // Four stacked layers imitate a blur. Each is black at 9 %, and they overlap towards
            // the middle: the outer rim has one layer, the inside all four, about 31 % together.
            // The corner radius grows with the layer so that the outlines stay parallel.
            for (int i = 4; i >= 1; --i) {
                painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f / 5));
                painter.drawRoundedRect(picture.translated(0, 2).adjusted(-i, -i, i, i), 3 + i, 3 + i);
            }
            // Set only after the shadow is drawn, since this clip would cut away everything
            // outside the picture.
            QPainterPath clip;
            clip.addRoundedRect(picture, 3, 3);
            painter.setClipPath(clip, Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(picture, *thumbnail);
            painter.restore();
            // Cut in the middle, which keeps both the start of a file name and its extension.
            CardText::drawLine(painter, QRectF(box.left(), box.bottom() - titleHeight, box.width(), titleHeight),
                     shown.displayTitle(), font, white(0.92), Qt::AlignCenter, Qt::ElideMiddle);
            return;
        }
        const QFont font = IslandFont::system(12, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QRectF box = area.adjusted(10, 10, -10, -10);
        const QString title = shown.displayTitle();
        const qreal titleWidth = metrics.horizontalAdvance(title);
        // An estimate made before drawing, needed to centre icon and title together: one line if
        // the title fits the width, else two, the most the block below may take.
        const qreal titleHeight = titleWidth > box.width() ? 2 * metrics.height() : metrics.height();
        const qreal iconSide = paths.isEmpty() ? 0 : 58;
        const qreal total = iconSide + (iconSide > 0 ? 8 : 0) + titleHeight;
        // Two title lines of 15 give 58 + 8 + 30 = 96, so a box 120 high starts the group 12 down.
        // A group taller than the box starts at its top rather than above it.
        qreal y = box.top() + std::max(0.0, (box.height() - total) / 2);
        if (iconSide > 0) {
            const QRectF iconBox(box.center().x() - 29, y, 58, 58);
            // Several files are shown by the icon of the first. The icon is rendered in device
            // pixels, 116 at a ratio of 2, and drawn into 58 points to stay sharp.
            if (const std::optional<QImage> icon = fileIcon(paths.first(), 58 * int(pixelRatio))) {
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(iconBox, *icon);
                painter.restore();
            } else {
                Symbols::draw(painter, iconBox, u"doc"_s, 40, white(0.8));
            }
            y += 58 + 8;
        }
        CardText::drawBlock(painter, QRectF(box.left(), y, box.width(), box.bottom() - y), title,
                      {font, white(0.92), 2, 0, Qt::ElideRight, Qt::AlignHCenter});
        return;
    }
    case Form::plain:
        CardText::drawBlock(painter, area.adjusted(10, 10, -10, -10), cardExcerpt(text),
                      {IslandFont::system(12), white(0.9), 0, 1.5});
        return;
    }
}

} // namespace ClipboardCardContent
