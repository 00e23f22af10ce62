/*
 * Paints a one-row peek at the newest clipboard item, reading the store afresh on each repaint;
 * signals from the store, the settings and the icon cache do no more than schedule that repaint.
 * Painting first asks the surrounding panel for a notch. With one, the content is split over two
 * fixed wings; without one, a row is measured from both ends and the title gets what remains. The
 * tooltip uses the same measured row, so its area matches the badge on screen. Without a store
 * there is no latest item, and the paths taken then touch neither store nor settings.
 */
#include "App/Palette/ClipboardExpandedView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "App/Island/AppStyle.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/SourceAppIcon.h"
#include "App/Content/SystemColor.h"
#include "App/Island/IslandFont.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/Symbols.h"
#include "App/Platform/AppSettings.h"
#include "Kit/Model/ClipboardItemKind.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qreal rowPadding = 6;
constexpr qreal rowSpacing = 10;
constexpr qreal iconSpacing = 7;
constexpr qreal badgeHeight = 20;

QFont statusFont() { return IslandFont::system(11, QFont::DemiBold); }
QFont badgeFont() { return IslandFont::system(10.5, QFont::DemiBold, IslandFont::Design::rounded); }
QFont titleFont(ClipboardItemKind kind)
{
    return IslandFont::system(12, QFont::DemiBold,
                              kind == ClipboardItemKind::code ? IslandFont::Design::monospaced : IslandFont::Design::standard);
}

using AppStyle::white;

QColor systemOrange()
{
    return systemColor(SystemColor::orange);
}

qreal advance(const QFont &font, const QString &text)
{
    // Rounding up keeps a box of this width at least as wide as its text, so drawLine does not
    // elide a text that was measured for its box: 41.2 becomes 42.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

void drawLine(QPainter &painter, const QRectF &box, const QFont &font, const QColor &colour, const QString &text)
{
    painter.setFont(font);
    painter.setPen(colour);
    // The text is measured in the font it is drawn with, so a text too long for the box ends in an
    // ellipsis instead of running into its neighbour. The font and pen stay set on the painter
    // afterwards, so each caller has to pass its own.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace

ClipboardExpandedView::ClipboardExpandedView(ClipboardHistoryStore *store, AppSettings *settings, QWidget *parent,
                                             AppIconCache *icons)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_icons(icons)
{
    // The shell handles the pointer on the whole island; the tooltip still reaches the view.
    setAttribute(Qt::WA_TranslucentBackground);
    // The settings are needed only together with a store. With neither, nothing is connected and
    // the view keeps painting its empty form.
    if (m_store) {
        Q_ASSERT(m_settings);
        connect(m_store, &ClipboardHistoryStore::itemsChanged, this, qOverload<>(&QWidget::update));
        connect(&m_settings->paused, &SettingItem::changed, this, qOverload<>(&QWidget::update));
        connect(m_store, &ClipboardHistoryStore::pinboardsChanged, this, qOverload<>(&QWidget::update));
        connect(m_store, &ClipboardHistoryStore::thumbnailReady, this, qOverload<>(&QWidget::update));
        // The preset is kept in a member so that painting and the tooltip area work from the same
        // value.
        ClipboardHotKeyPreset::follow(*m_settings, this, [this](ClipboardHotKeyPreset hotKey) {
            m_hotKey = hotKey;
            update();
        });
    }
    if (m_icons)
        connect(m_icons, &AppIconCache::iconReady, this, qOverload<>(&QWidget::update));
}

// --- Rules ----------------------------------------------------------------------------------------

ClipboardExpandedView::IconForm ClipboardExpandedView::iconForm(bool concealed, bool hasThumbnail, bool hasSwatch,
                                                                bool hasAppIcon)
{
    // The order matters: a concealed item gets the lock even when it has a picture, a colour or an
    // app icon, so none of these can give its content away.
    if (concealed)
        return IconForm::lock;
    if (hasThumbnail)
        return IconForm::thumbnail;
    if (hasSwatch)
        return IconForm::swatch;
    return hasAppIcon ? IconForm::appIcon : IconForm::kindSymbol;
}

QString ClipboardExpandedView::kindSymbol(ClipboardItemKind kind)
{
    return systemImage(kind);
}

ClipboardExpandedView::Status ClipboardExpandedView::status(bool paused, const std::optional<QString> &sourceAppName)
{
    // The pause notice wins over the source. Even an item that names its app returns no source
    // here, which leaves the whole width to the longer text.
    if (paused)
        return {u"Not saved, history is paused"_s, std::nullopt, true};
    Status result{u"Copied"_s, std::nullopt, false};
    if (sourceAppName)
        result.source = u"from "_s + *sourceAppName;
    return result;
}

std::optional<QString> ClipboardExpandedView::badgeText(bool hasLatestItem, ClipboardHotKeyPreset preset)
{
    // The keys as pressed on this desktop ("Super+Alt+V").
    if (!hasLatestItem || preset == ClipboardHotKeyPreset::off)
        return std::nullopt;
    return preset.title();
}

ClipboardExpandedView::NotchFrames ClipboardExpandedView::notchFrames(qreal width, qreal height, qreal notchWidth)
{
    // Centres the two wings and the notch as one block. With a width of 600 and a notch of 200 the
    // block is 540 wide and starts at 30, so the wings span 30 to 200 and 400 to 570. In a
    // narrower area the start turns negative and both wings run over the edges equally.
    const qreal left = (width - (2 * wingWidth + notchWidth)) / 2;
    return {QRectF(left, 0, wingWidth, height), QRectF(left + wingWidth, 0, notchWidth, height),
            QRectF(left + wingWidth + notchWidth, 0, wingWidth, height)};
}

std::optional<QSizeF> ClipboardExpandedView::notchSize() const
{
    const IslandPanel *panel = IslandPanel::of(this);
    // A missing panel and a panel without a notch give the same empty result, and both lead to the
    // single row.
    return panel ? panel->islandMetrics().notchSize : std::nullopt;
}

// --- Layout and drawing ---------------------------------------------------------------------------

ClipboardExpandedView::Row ClipboardExpandedView::notchlessRow(const std::optional<ClipboardItem> &latest) const
{
    Row row;
    const qreal h = height();
    qreal x = rowPadding;
    const qreal right = width() - rowPadding;

    // The badge first: the title takes what is left between the wings and it.
    const std::optional<QString> badge =
        badgeText(latest.has_value(), m_store ? m_hotKey : ClipboardHotKeyPreset(ClipboardHotKeyPreset::off));
    if (badge) {
        // The 14 points are 7 on each side of the keys, which are drawn centred in the frame.
        const qreal w = advance(badgeFont(), *badge) + 14;
        row.badge = QRectF(right - w, (h - badgeHeight) / 2, w, badgeHeight);
    }
    // The title has to stop here. With a width of 400 and a badge 74 wide, the badge starts at 320
    // and the title ends at 306; without a badge it may reach 390.
    const qreal end = badge ? row.badge.left() - 4 - rowSpacing : right - 4;

    if (!latest) {
        // The 16 and 4 are the symbol and the gap that paintLeftWing puts before the word.
        // Changing them there without changing them here would cut the word short.
        const qreal w = advance(IslandFont::system(12, QFont::DemiBold), emptyTitle()) + 16 + 4;
        row.status = QRectF(x, 0, w, h);
        x += w + rowSpacing;
        row.title = QRectF(x, 0, std::max<qreal>(0, end - x), h);
        return row;
    }
    const Status line = status(m_settings->paused.value(), latest->sourceAppName());
    row.icon = QRectF(x, (h - iconSize) / 2, iconSize, iconSize);
    x += iconSize + iconSpacing;
    const qreal statusWidth = advance(statusFont(), line.text);
    row.status = QRectF(x, 0, statusWidth, h);
    x += statusWidth;
    if (line.source) {
        const qreal w = advance(statusFont(), *line.source);
        row.source = QRectF(x + 4, 0, w, h);
        x += 4 + w;
    }
    x += rowSpacing;
    // Measured in the font of the item's kind, since code is set in a monospaced face and takes a
    // different width.
    const qreal natural = advance(titleFont(latest->kind()), visibleTitle(*latest));
    // The title is as wide as its text but no wider than the room left, and never negative. With
    // 96 points of room, a title of 80 keeps 80 and one of 150 gets 96 and is elided.
    row.title = QRectF(x, 0, std::clamp<qreal>(end - x, 0, natural), h);
    return row;
}

QRectF ClipboardExpandedView::badgeFrame() const
{
    // The wings have no badge, so a notch gives an empty frame. An empty frame contains no point,
    // which keeps the tooltip away.
    if (!m_store || notchSize())
        return {};
    return notchlessRow(m_store->latestItem()).badge;
}

bool ClipboardExpandedView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (badgeFrame().contains(help->pos()))
            QToolTip::showText(help->globalPos(), badgeToolTip(), this);
        else
            QToolTip::hideText();
        // Reporting the event as handled keeps QWidget from adding its own tooltip handling.
        return true;
    }
    return QWidget::event(event);
}

void ClipboardExpandedView::paintIcon(QPainter &painter, const QRectF &frame, const ClipboardItem &item) const
{
    const std::optional<Pinboard> board = m_store->pinboardWithID(item.pinboardID());
    const std::optional<QColor> appAccent = m_icons ? m_icons->accentColor(item.sourceBundleID()) : std::nullopt;
    QPainterPath tile;
    tile.addRoundedRect(frame, 6, 6);
    // The tint lies under every form, so it shows wherever the form leaves the tile uncovered.
    painter.fillPath(tile, cardBackgroundTint(accentColor(item, board, appAccent)));

    std::optional<QImage> thumbnail;
    // Only an image that is not concealed asks for a thumbnail. While there is none a later form
    // is drawn, and the thumbnailReady connection repaints the view.
    if (!item.isConcealed() && item.kind() == ClipboardItemKind::image)
        thumbnail = m_store->thumbnail(item, 60);
    const std::optional<QColor> swatch = swatchColor(item);
    // Testing m_icons here is what allows the app icon case below to dereference it.
    const bool appIcon = !item.isConcealed() && m_icons && m_icons->icon(item.sourceBundleID()).has_value();

    switch (iconForm(item.isConcealed(), thumbnail.has_value(), swatch.has_value(), appIcon)) {
    case IconForm::lock:
        Symbols::draw(painter, frame, u"lock.fill"_s, 10, Qt::white);
        break;
    case IconForm::thumbnail: {
        // Fills the tile, the overflow cropped.
        const QSizeF size = QSizeF(thumbnail->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the scaled picture on the tile. An image of 200 by 100 becomes 44 by 22 on the
        // 22-point tile, so 11 points stick out on each side and are clipped.
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                            size.width(), size.height());
        // Without the save and restore, the clip would stay on and cut off the texts painted after
        // the tile.
        painter.save();
        painter.setClipPath(tile);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *thumbnail);
        painter.restore();
        break;
    }
    case IconForm::swatch: {
        QPainterPath square;
        square.addRoundedRect(frame.adjusted(4, 4, -4, -4), 4, 4);
        painter.fillPath(square, *swatch);
        break;
    }
    case IconForm::appIcon:
        SourceAppIcon::paint(painter, QRectF(frame.center() - QPointF(9, 9), QSizeF(18, 18)), item.sourceBundleID(),
                             18, *m_icons);
        break;
    case IconForm::kindSymbol:
        Symbols::draw(painter, frame, kindSymbol(item.kind()), 10, Qt::white);
        break;
    }
}

void ClipboardExpandedView::paintLeftWing(QPainter &painter, const QRectF &box,
                                          const std::optional<ClipboardItem> &latest, bool natural) const
{
    if (!latest) {
        // "Clipboard" after its symbol.
        const QFont font = IslandFont::system(12, QFont::DemiBold);
        const QRectF symbol(box.left(), box.top(), 16, box.height());
        Symbols::draw(painter, symbol, u"doc.on.clipboard"_s, 12, Qt::white);
        drawLine(painter, box.adjusted(20, 0, 0, 0), font, Qt::white, emptyTitle());
        return;
    }
    const QRectF icon(box.left(), box.center().y() - iconSize / 2, iconSize, iconSize);
    paintIcon(painter, icon, *latest);
    const Status line = status(m_settings->paused.value(), latest->sourceAppName());
    QRectF text = box.adjusted(iconSize + iconSpacing, 0, 0, 0);
    if (line.paused) {
        drawLine(painter, text, statusFont(), systemOrange(), line.text);
        return;
    }
    // The status is served first and the source takes what is left, down to zero. A notch wing has
    // 150 points after its margins and 121 after the icon; a status 40 wide then leaves 77 for the
    // source.
    const qreal copiedWidth = std::min(text.width(), advance(statusFont(), line.text));
    drawLine(painter, QRectF(text.left(), text.top(), copiedWidth, text.height()), statusFont(), white(0.92),
             line.text);
    if (line.source) {
        const QRectF source(text.left() + copiedWidth + 4, text.top(),
                            std::max<qreal>(0, text.right() - (text.left() + copiedWidth + 4)), text.height());
        drawLine(painter, source, statusFont(), IslandPalette::secondaryText(), *line.source);
    }
    Q_UNUSED(natural);
}

void ClipboardExpandedView::paintTitle(QPainter &painter, const QRectF &box,
                                       const std::optional<ClipboardItem> &latest) const
{
    if (!latest) {
        drawLine(painter, box, IslandFont::system(11.5), IslandPalette::secondaryText(), emptyHint());
        return;
    }
    drawLine(painter, box, titleFont(latest->kind()), Qt::white, visibleTitle(*latest));
}

void ClipboardExpandedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Read once per frame, so that the wing, the title and the badge all describe the same item.
    const std::optional<ClipboardItem> latest = m_store ? m_store->latestItem() : std::nullopt;

    if (const std::optional<QSizeF> notch = notchSize()) {
        // Each wing keeps 12 points at its outer edge and 8 beside the notch, which leaves 150 of
        // its 170 for content.
        const NotchFrames frames = notchFrames(width(), height(), notch->width());
        paintLeftWing(painter, frames.left.adjusted(12, 0, -8, 0), latest, false);
        paintTitle(painter, frames.right.adjusted(8, 0, -12, 0), latest);
        return;
    }

    const Row row = notchlessRow(latest);
    if (!latest) {
        paintLeftWing(painter, row.status, latest, true);
        paintTitle(painter, row.title, latest);
        return;
    }
    // The box runs from the icon to the end of the last text that notchlessRow measured, so
    // paintLeftWing finds the room it needs and elides nothing.
    paintLeftWing(painter, QRectF(row.icon.left(), 0, (row.source.isEmpty() ? row.status.right() : row.source.right())
                                                          - row.icon.left(), height()),
                  latest, true);
    paintTitle(painter, row.title, latest);
    if (!row.badge.isEmpty()) {
        QPainterPath badge;
        badge.addRoundedRect(row.badge, 6, 6);
        painter.fillPath(badge, IslandPalette::subtleFill());
        painter.setFont(badgeFont());
        painter.setPen(white(0.75));
        // The dereference holds because the row has a badge frame only when badgeText gave keys
        // for this same preset and a latest item.
        painter.drawText(row.badge, Qt::AlignCenter,
                         *badgeText(true, m_hotKey));
    }
}
