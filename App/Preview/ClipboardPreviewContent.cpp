/*
 * Builds the widgets that preview a clipboard item: text, e-mail address, PDF, file thumbnail,
 * link, colour, image and file list. Plain functions at the top turn an item into the strings and
 * fonts to show; the factories at the bottom create the widgets, which belong to the given parent.
 * Pictures come from stores and loaders that the widgets ask again at every paint, so a ready
 * signal only has to trigger a repaint. Those objects are held as plain pointers and must outlive
 * the widgets.
 */
#include "App/Preview/ClipboardPreviewContent.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "App/Island/AppStyle.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Shell/IslandAccent.h"
#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Workspace.h"
#include "App/Content/EmailAvatar.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Content/PDFPreview.h"
#include "App/Preview/PreviewImageLoader.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Support/Text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ClipboardPreviewContent {

// --- Rules ----------------------------------------------------------------------------------------

ColorLines colorLines(const ClipboardItem &item)
{
    // An item without text is treated as empty text, so the title line is then empty rather than
    // missing.
    const QString text = Text::trimmedWhitespaceAndNewlines(item.text().value_or(QString()));
    ColorLines lines{text.toUpper(), std::nullopt, std::nullopt};
    if (const auto parsed = ClipboardContentClassifier::parseColor(text)) {
        // Components run from 0 to 1 and are cut, not rounded: 0.5 * 255 = 127.5 shows as 127.
        auto whole = [](double component, double scale) { return QString::number(qint64(std::trunc(component * scale))); };
        lines.rgb = u"RGB "_s + whole(parsed->red, 255) + u", "_s + whole(parsed->green, 255) + u", "_s
            + whole(parsed->blue, 255);
        // An opaque colour gets no alpha line; an alpha of 0.5 gives "Alpha 50%".
        if (parsed->alpha < 1)
            lines.alpha = u"Alpha "_s + whole(parsed->alpha, 100) + u"%"_s;
    }
    return lines;
}

QString folderLine(const QString &path)
{
    // Works on the string alone and never touches the disk: "a.txt" gives ".", "/a.txt" gives "/"
    // and "/home/a.txt" gives "/home".
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return u"."_s;
    if (slash == 0)
        return u"/"_s;
    return path.left(slash);
}

QString fileNameLine(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

LinkLines linkLines(const ClipboardItem &item, const std::optional<QString> &previewTitle)
{
    // The host stands in for a missing title, and "Link" for a missing host, so the first two
    // lines always have a value to fall back on.
    const QString host = linkHost(item).value_or(u"Link"_s);
    return {host, previewTitle.value_or(host), item.text().value_or(QString())};
}

std::optional<QUrl> mailtoURL(const QString &address)
{
    // Strict mode makes an address with characters that a URL can't hold invalid, instead of
    // having Qt repair it into something else.
    const QUrl url(u"mailto:"_s + address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"mailto")
        return std::nullopt;
    return url;
}

QFont revealedTextFont()
{
    return IslandFont::system(13, QFont::Normal, IslandFont::Design::monospaced);
}

QFont textFont(ClipboardItemKind kind)
{
    if (kind == ClipboardItemKind::code)
        return IslandFont::system(12, QFont::Normal, IslandFont::Design::monospaced);
    return IslandFont::system(13);
}

namespace {

using AppStyle::white;

// A label of an item's text: plain text always, never rich text or links.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, bool selectable, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so the label never has a chance to guess that the text is rich.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    // Both roles get the colour, so it doesn't matter which of them the label draws with.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Draws `text` wrapped into at most `maxLines` lines of `rect`'s width from its top; the last line
// is elided when the text goes on. Returns the height used.
qreal drawLines(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, int maxLines,
                Qt::TextElideMode elide)
{
    // Only the left edge, top and width of the rectangle count. Its height isn't checked, so the
    // caller limits the space through maxLines.
    const QFontMetricsF metrics(font);
    QString shown = text;
    // Line breaks become spaces, so the text flows as one paragraph and only wrapping uses up
    // lines.
    shown.replace(u'\n', u' ');
    // Wrapping leaves gaps at the line ends, so the text can't fill the full width of all lines.
    // With two lines of 300 points, text over 570 points is shortened in the middle to 540, which
    // leaves room for those gaps.
    if (elide == Qt::ElideMiddle && metrics.horizontalAdvance(shown) > rect.width() * maxLines * 0.95)
        shown = metrics.elidedText(shown, Qt::ElideMiddle, rect.width() * maxLines * 0.9);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    qsizetype lastStart = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // One line more than allowed is requested. If it turns out valid, the text goes on past
        // the last line that may be drawn, and that line needs an ellipsis.
        if (lines == maxLines) {
            more = true;
            break;
        }
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    painter.setFont(font);
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == lines - 1 && more) {
            // The last line is rebuilt from its first character to the end of the whole text, then
            // cut to one width. The laid-out line holds only its own words and would end without
            // an ellipsis.
            const QString rest = metrics.elidedText(shown.mid(lastStart), Qt::ElideRight, rect.width());
            // Text is drawn from its baseline, hence the added ascent, whereas line.draw takes the
            // layout's top left corner.
            painter.drawText(QPointF(rect.left(), rect.top() + line.y() + metrics.ascent()), rest);
        } else {
            line.draw(&painter, rect.topLeft());
        }
    }
    return y;
}

// --- Text ------------------------------------------------------------------------------------------

// A read-only plain-text view that takes a long text in slices, one per turn of the event loop, so
// that no single step of filling it holds the main thread for long; the first screenful is there
// at once.
class PreviewTextView final : public QPlainTextEdit
{
public:
    // Counted in UTF-16 units. A text of 40,000 units is taken as 16,384, 16,384 and 7,232: the
    // first slice in the constructor, the others in two timer turns.
    static constexpr qsizetype sliceLength = 16 * 1024;

    PreviewTextView(const QString &text, const QFont &font, qreal lineSpacing, QWidget *parent)
        : QPlainTextEdit(parent)
        , m_text(text)
    {
        setReadOnly(true);
        // Without this the document would also record each inserted slice for undo.
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setFont(font);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, white(0.92));
        palette.setColor(QPalette::Highlight, white(0.25));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        setPalette(palette);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        document()->setDocumentMargin(16);
        // Must be set before the first appendSlice call below, which applies it to the document.
        m_blockFormat.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
        // An interval of zero fires once per turn of the event loop, so input and painting get
        // their turn between slices.
        m_slicer.setInterval(0);
        m_slicer.callOnTimeout(this, [this] { appendSlice(); });
        appendSlice();
    }

    bool isComplete() const { return m_offset >= m_text.size(); }

private:
    // Inserts the next slice at the end of the document, then starts or stops the timer. A text
    // that fits in one slice never starts it.
    void appendSlice()
    {
        qsizetype end = std::min(m_text.size(), m_offset + sliceLength);
        // Keeps a surrogate pair in one slice. If unit 16,383 is the first half of a pair, the
        // slice ends at 16,385 instead of 16,384. The check against the text's size keeps the
        // longer end within range.
        if (end < m_text.size() && m_text.at(end - 1).isHighSurrogate())
            ++end;
        // A cursor apart from the widget's own, so a selection the user makes while the text is
        // still filling isn't replaced by the next slice.
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        // Needed only once: blocks that later line breaks create take over the format of the block
        // they split from.
        if (m_offset == 0)
            cursor.setBlockFormat(m_blockFormat);
        cursor.insertText(QStringView(m_text).mid(m_offset, end - m_offset).toString());
        m_offset = end;
        if (m_offset == 0 || m_offset == end)
            verticalScrollBar()->setValue(verticalScrollBar()->value());
        if (isComplete()) {
            m_slicer.stop();
            // Freeing the text and resetting the offset go together: isComplete then compares 0
            // with 0 and stays true.
            m_text = QString();   // the document holds it now
            m_offset = 0;
            m_done = true;
        } else if (!m_slicer.isActive()) {
            m_slicer.start();
        }
    }

    // The whole text while slices are pending, empty afterwards.
    QString m_text;
    // Number of units already in the document, and so the start of the next slice.
    qsizetype m_offset = 0;
    bool m_done = false;
    QTextBlockFormat m_blockFormat;
    QTimer m_slicer;
};

// --- E-mail ----------------------------------------------------------------------------------------

class AvatarView final : public QWidget
{
public:
    AvatarView(const QString &address, qreal size, QWidget *parent)
        : QWidget(parent)
        , m_address(address)
        , m_size(size)
    {
        // The layout can't stretch the widget, which keeps the avatar square.
        setFixedSize(int(size), int(size));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        EmailAvatar::paint(painter, rect(), m_address, m_size);
    }

private:
    QString m_address;
    qreal m_size;
};

// --- Pictures ----------------------------------------------------------------------------------------

QRectF fitted(const QSizeF &size, const QRectF &bounds)
{
    // An empty size has no proportions to keep, so the result is an empty rectangle. Otherwise the
    // size grows or shrinks to touch the bounds and is centred: 200 x 100 in a 100 x 100 area
    // becomes 100 x 50, starting 25 below the top.
    if (size.isEmpty())
        return {};
    const QSizeF scaled = size.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - scaled.width() / 2, bounds.center().y() - scaled.height() / 2,
                  scaled.width(), scaled.height());
}

void drawShadowed(QPainter &painter, const QImage &image, const QRectF &target)
{
    // A soft shadow below the picture (black at 40 %, about 8 points wide, 3 points down), drawn
    // as a few widening translucent outlines instead of a blur.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF base = target.translated(0, 3);
    // Eight filled shapes, from the widest (4 points out on each side) inwards. Each is black at
    // 0.40 / 8 = 0.05, so the shadow is darkest where all of them overlap and fades towards its
    // outer edge.
    for (int step = 8; step >= 1; step -= 1) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.40f / 8));
        painter.drawRoundedRect(base.adjusted(-step * 0.5, -step * 0.5, step * 0.5, step * 0.5), step * 0.5,
                                step * 0.5);
    }
    // Brings back the caller's pen and brush before the picture is drawn.
    painter.restore();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

class ThumbnailView final : public QWidget
{
public:
    ThumbnailView(const QString &path, FileThumbnailStore *files, QWidget *parent)
        : QWidget(parent)
        , m_path(path)
        , m_files(files)
    {
        // The signal is raised for any file, so other paths are ignored. Passing this as the
        // context ends the connection when the view is destroyed.
        connect(files, &FileThumbnailStore::thumbnailReady, this, [this](const QString &ready) {
            if (ready == m_path)
                update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF area = QRectF(rect()).adjusted(18, 18, -18, -18);
        const QFont font = IslandFont::system(11);
        const qreal lineHeight = QFontMetricsF(font).height();
        // The bottom of the area is kept for the folder line, with a gap of 10 points above it.
        const QRectF imageArea(area.left(), area.top(), area.width(), area.height() - lineHeight - 10);
        // Until the store has a thumbnail, only the folder line is drawn; the signal connected
        // above brings the next paint.
        if (const std::optional<QImage> image = m_files->thumbnail(m_path)) {
            const QSizeF points = QSizeF(image->size()) / std::max<qreal>(1, image->devicePixelRatio());
            drawShadowed(painter, *image, fitted(points.scaled(imageArea.size(), Qt::KeepAspectRatio), imageArea));
        }
        painter.setFont(font);
        painter.setPen(IslandPalette::secondaryText());
        // Cut on the left, so the folders nearest to the file stay readable.
        const QString folder = QFontMetricsF(font).elidedText(folderLine(m_path), Qt::ElideLeft, area.width());
        painter.drawText(QRectF(area.left(), area.bottom() - lineHeight, area.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, folder);
    }

private:
    QString m_path;
    FileThumbnailStore *m_files;
};

// --- Link ------------------------------------------------------------------------------------------

class LinkCard final : public QWidget
{
public:
    LinkCard(const ClipboardItem &item, const Stores &stores, QWidget *parent)
        : QWidget(parent)
        , m_item(item)
        , m_stores(stores)
    {
        // Either the picture or the icon may have arrived, so the card repaints for every loaded
        // image without checking which one it was.
        connect(stores.links, &LinkPreviewStore::imageLoaded, this, [this] { update(); });
        // Settings are optional; without them the accent keeps its default value.
        if (stores.settings) {
            followIslandAccent(*stores.settings, this, [this](IslandAccent accent) {
                m_accent = accent;
                update();
            });
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::optional<LinkPreview> preview = m_stores.links->preview(m_item);
        // Without a preview the title falls back to the host, so the card has its text lines from
        // the first paint on.
        const LinkLines lines = linkLines(m_item, preview ? preview->title : std::nullopt);
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        // The top of the next element. Each part adds its own height and gap, and a part that
        // isn't there adds nothing, so the rest moves up.
        qreal y = area.top();
        if (preview) {
            if (const std::optional<QImage> image = m_stores.links->image(preview->imageFile)) {
                const QRectF block(area.left(), y, area.width(), 250);
                QPainterPath clip;
                clip.addRoundedRect(block, 10, 10);
                // Saved and restored around the picture, or the rounded clip would also cut off
                // the text below.
                painter.save();
                painter.setClipPath(clip);
                // Shows through where the picture is transparent.
                painter.fillRect(block, Qt::black);
                // Filling the block: the aspect ratio kept, the overflow cut.
                const QSizeF cover = QSizeF(image->size()).scaled(block.size(), Qt::KeepAspectRatioByExpanding);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                // Centred, so both sides lose the same amount. A 400 x 300 picture in a 350 x 250
                // block is scaled by 0.875 to 350 x 262.5 and loses 6.25 points at the top and at
                // the bottom.
                painter.drawImage(QRectF(block.center().x() - cover.width() / 2,
                                         block.center().y() - cover.height() / 2, cover.width(), cover.height()),
                                  *image);
                painter.restore();
                y += 250 + 10;
            }
        }
        // The icon and the host.
        const QFont hostFont = IslandFont::system(12, QFont::Medium);
        // At least the height of the 16-point icon, so a small font can't make the row too low for
        // it.
        const qreal hostHeight = std::max<qreal>(16, QFontMetricsF(hostFont).height());
        qreal x = area.left();
        if (preview) {
            if (const std::optional<QImage> icon = m_stores.links->image(preview->iconFile)) {
                const QRectF iconRect(x, y + (hostHeight - 16) / 2, 16, 16);
                QPainterPath clip;
                clip.addRoundedRect(iconRect, 3, 3);
                painter.save();
                painter.setClipPath(clip);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(iconRect, *icon);
                painter.restore();
                // The host moves right only when an icon was drawn; otherwise it starts at the
                // card's edge.
                x += 16 + 8;
            }
        }
        painter.setPen(IslandPalette::secondaryText());
        painter.setFont(hostFont);
        painter.drawText(QRectF(x, y, area.right() - x, hostHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(hostFont).elidedText(lines.host, Qt::ElideRight, area.right() - x));
        y += hostHeight + 10;
        // The title and the link.
        painter.setPen(Qt::white);
        // drawLines returns the height it used, so the link follows directly below a title of one
        // line or two.
        y += drawLines(painter, QRectF(area.left(), y, area.width(), area.bottom() - y), lines.title,
                       IslandFont::system(17, QFont::DemiBold), 2, Qt::ElideRight);
        y += 10;
        painter.setPen(color(m_accent));
        // Shortened in the middle, which keeps both the host and the end of a long link visible.
        drawLines(painter, QRectF(area.left(), y, area.width(), area.bottom() - y), lines.link,
                  IslandFont::system(12), 2, Qt::ElideMiddle);
    }

private:
    ClipboardItem m_item;
    // A copy, so the caller's own Stores object may go away after the card is built; the objects
    // it points to may not.
    Stores m_stores;
    IslandAccent m_accent = IslandAccent{};
};

// --- Colour ------------------------------------------------------------------------------------------

class Swatch final : public QWidget
{
public:
    Swatch(std::optional<QColor> color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedWidth(140);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is 1 point wide and centred on the box's edge. The inset of half a point
        // keeps its outer half inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(white(0.12), 1));
        // Text that gave no colour leaves an empty box with just the outline.
        painter.setBrush(m_color.value_or(Qt::transparent));
        painter.drawRoundedRect(box, 12, 12);
    }

private:
    std::optional<QColor> m_color;
};

// --- Image -------------------------------------------------------------------------------------------

class ImageView final : public QWidget
{
public:
    static inline const QString missingText = u"Image file is missing"_s;

    ImageView(const std::optional<QString> &path, PreviewImageLoader *images, QWidget *parent)
        : QWidget(parent)
        , m_path(path)
        , m_images(images)
    {
        // The loader serves other paths too, so only this view's own path causes a repaint.
        connect(images, &PreviewImageLoader::imageReady, this, [this](const QString &ready) {
            if (m_path && ready == *m_path)
                update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        PreviewImageLoader::Result result;
        // Without a path, or with no room left inside the margins, the loader isn't asked at all.
        if (m_path && !area.isEmpty()) {
            const qreal ratio = devicePixelRatioF();
            // The loader is given device pixels, not points: an area of 300 x 200 points on a
            // screen with ratio 2 asks for 600 x 400. Asking at each paint also covers a resize or
            // a move to another screen.
            result = m_images->image(*m_path, (area.size() * ratio).toSize());
        }
        // In any state but ready and missing nothing is drawn; the view stays blank until
        // imageReady repaints it.
        if (result.state == PreviewImageLoader::State::ready) {
            const QSizeF points = QSizeF(result.image.size()) / devicePixelRatioF();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(fitted(points.scaled(area.size(), Qt::KeepAspectRatio), area), result.image);
        } else if (result.state == PreviewImageLoader::State::missing) {
            painter.setFont(IslandFont::system(12));
            painter.setPen(IslandPalette::secondaryText());
            painter.drawText(rect(), Qt::AlignCenter, missingText);
        }
    }

private:
    std::optional<QString> m_path;
    PreviewImageLoader *m_images;
};

// --- Files -------------------------------------------------------------------------------------------

QIcon iconForFile(const QString &path)
{
    // Kept for the life of the process, because each visible row asks for its icon at every paint.
    // No lock guards it, so call this on the GUI thread only.
    static QHash<QString, QIcon> byName;
    const QFileInfo info(path);
    QString name;
    QString generic;
    if (info.isDir()) {
        name = u"folder"_s;
    } else {
        // By name only: reading a file to tell its type could block on a pipe or a slow disk.
        static const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        name = type.iconName();
        generic = type.genericIconName();
    }
    // The trailing letter separates folders from files, since the last fallbacks differ between
    // them. A plain text file gives "text-plain", a line break and "text-x-genericf".
    const QString key = name + u'\n' + generic + (info.isDir() ? u"d"_s : u"f"_s);
    if (const auto found = byName.constFind(key); found != byName.cend())
        return *found;
    // Goes from the exact type to the generic one, then to a plain folder or text icon of the
    // theme, and last to the widget style's own icon, which doesn't depend on an icon theme.
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && !generic.isEmpty())
        icon = QIcon::fromTheme(generic);
    if (icon.isNull())
        icon = QIcon::fromTheme(info.isDir() ? u"folder"_s : u"text-x-generic"_s);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    byName.insert(key, icon);
    return icon;
}

class FileRows final : public QWidget
{
public:
    static constexpr int rowHeight = 32;
    static constexpr int spacing = 10;
    static constexpr int padding = 16;

    FileRows(const QStringList &paths, QWidget *parent)
        : QWidget(parent)
        , m_paths(paths)
    {
        const int rows = int(paths.size());
        // Three rows need 32 + 3 * 32 + 2 * 10 = 148 points. An empty list is handled apart
        // because (rows - 1) would take off a gap that doesn't exist. As the minimum height, this
        // is what makes the surrounding scroll area scroll.
        setMinimumHeight(rows == 0 ? 2 * padding : 2 * padding + rows * rowHeight + (rows - 1) * spacing);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QFont nameFont = IslandFont::system(13, QFont::Medium);
        const QFont folderFont = IslandFont::system(11);
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF folderMetrics(folderFont);
        // Only rows touched by the exposed part are drawn, so a long list doesn't look up every
        // file at each scroll step. Rows repeat every 42 points: an exposed top of 100 gives (100
        // - 16) / 42 = 2, and row 2 does start at 100.
        const int first = std::max(0, (event->rect().top() - padding) / (rowHeight + spacing));
        // The extra row covers rounding at the lower edge. For an empty list the result is below
        // 0, so the loop doesn't run.
        const int last = std::min<int>(int(m_paths.size()) - 1, (event->rect().bottom() - padding) / (rowHeight + spacing) + 1);
        // What remains beside the icon, which is as wide as a row is high: a widget 400 points
        // wide leaves 400 - 32 - 32 - 10 = 326.
        const qreal textWidth = width() - 2 * padding - rowHeight - 10;
        for (int i = first; i <= last; ++i) {
            const QString &path = m_paths.at(i);
            const qreal top = padding + i * (rowHeight + spacing);
            iconForFile(path).paint(&painter, QRect(padding, int(top), rowHeight, rowHeight));
            const qreal textHeight = nameMetrics.height() + 1 + folderMetrics.height();
            // Centres the name and the folder as one block, with 1 point between them.
            const qreal textTop = top + (rowHeight - textHeight) / 2;
            const qreal left = padding + rowHeight + 10;
            painter.setFont(nameFont);
            painter.setPen(Qt::white);
            painter.drawText(QPointF(left, textTop + nameMetrics.ascent()),
                             nameMetrics.elidedText(fileNameLine(path), Qt::ElideRight, textWidth));
            painter.setFont(folderFont);
            painter.setPen(IslandPalette::secondaryText());
            painter.drawText(QPointF(left, textTop + nameMetrics.height() + 1 + folderMetrics.ascent()),
                             folderMetrics.elidedText(folderLine(path), Qt::ElideLeft, textWidth));
        }
    }

private:
    QStringList m_paths;
};

QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, so rows are cut with an ellipsis instead of
    // running out of sight; there is no horizontal scroll bar.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here.
    area->setWidget(content);
    // Transparent on the dark card (setting the widget turns its fill on).
    content->setAutoFillBackground(false);
    QPalette clear = area->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(clear);
    area->viewport()->setPalette(clear);
    return area;
}

} // namespace

// --- Factories ---------------------------------------------------------------------------------------

QWidget *makeTextView(const QString &text, const QFont &font, qreal lineSpacing, QWidget *parent)
{
    return new PreviewTextView(text, font, lineSpacing, parent);
}

QWidget *makeEmailCard(const QString &address, const Stores &stores, QWidget *parent)
{
    auto *card = new QWidget(parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(18);
    row->addWidget(new AvatarView(address, 72, card), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    // Not every address yields a name; the address is then the card's first line.
    if (const std::optional<QString> name = EmailAvatar::displayName(address))
        column->addWidget(plainLabel(*name, IslandFont::system(18, QFont::DemiBold), Qt::white, false, card));
    column->addWidget(plainLabel(address, IslandFont::system(14, QFont::Medium), white(0.85), true, card));
    column->addSpacing(4);
    auto *compose = new QPushButton(Symbols::icon(u"square.and.pencil"_s, Qt::white), u"New Email"_s, card);
    compose->setFont(IslandFont::system(12, QFont::Medium));
    compose->setFocusPolicy(Qt::NoFocus);
    compose->setCursor(Qt::PointingHandCursor);
    compose->setStyleSheet(u"QPushButton { color: white; background: rgba(255,255,255,0.12); "
                           "border: 1px solid rgba(255,255,255,0.18); border-radius: 6px; padding: 3px 10px; }"
                           "QPushButton:hover { background: rgba(255,255,255,0.18); }"_s);
    // Copied out because the click comes long after this function returns, when the reference to
    // stores may no longer be valid.
    Workspace *workspace = stores.workspace;
    QObject::connect(compose, &QPushButton::clicked, card, [workspace, address] {
        // An address that makes no valid mailto URL, or a missing workspace, turns the click into
        // a no-op.
        if (const std::optional<QUrl> url = mailtoURL(address); url && workspace)
            workspace->open(*url);
    });
    column->addWidget(compose, 0, Qt::AlignLeft);
    row->addLayout(column);
    row->setAlignment(column, Qt::AlignVCenter);
    row->addStretch(1);
    return card;
}

QWidget *makePDFView(const QString &path, QWidget *parent)
{
    auto *view = new PDFPreview(parent);
    view->setFrameShape(QFrame::NoFrame);
    view->setUrl(QUrl::fromLocalFile(path));
    return view;
}

QWidget *makeFileThumbnail(const QString &path, const Stores &stores, QWidget *parent)
{
    return new ThumbnailView(path, stores.files, parent);
}

QWidget *makeLinkCard(const ClipboardItem &item, const Stores &stores, QWidget *parent)
{
    return new LinkCard(item, stores, parent);
}

QWidget *makeColorView(const ClipboardItem &item, QWidget *parent)
{
    const ColorLines lines = colorLines(item);
    auto *view = new QWidget(parent);
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(16);
    row->addWidget(new Swatch(swatchColor(item), view));
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    // Together with the stretch at the end, this centres the lines vertically beside the swatch.
    column->addStretch(1);
    QLabel *title = plainLabel(lines.title, IslandFont::system(18, QFont::DemiBold, IslandFont::Design::monospaced),
                               Qt::white, true, view);
    // The title is the item's own text and may be wider than the card.
    title->setWordWrap(true);
    column->addWidget(title);
    const QFont detail = IslandFont::system(12.5, QFont::Normal, IslandFont::Design::monospaced);
    if (lines.rgb)
        column->addWidget(plainLabel(*lines.rgb, detail, IslandPalette::secondaryText(), true, view));
    if (lines.alpha)
        column->addWidget(plainLabel(*lines.alpha, detail, IslandPalette::secondaryText(), true, view));
    column->addStretch(1);
    row->addLayout(column, 1);
    return view;
}

QWidget *makeImageView(const ClipboardItem &item, const Stores &stores, QWidget *parent)
{
    // Stays unset when the item has no usable name; ImageView then never asks the loader for a
    // file.
    std::optional<QString> path;
    // Only a plain file name inside the images folder: a name from a history file never leads
    // elsewhere.
    if (const std::optional<QString> &name = item.imageFileName();
        name && !name->isEmpty() && !name->contains(u'/') && *name != u"." && *name != u"..")
        path = stores.store->imagesDirectory() + u'/' + *name;
    return new ImageView(path, stores.images, parent);
}

QWidget *makeFileList(const QStringList &paths, QWidget *parent)
{
    // The rows are created without a parent because scrolling passes them to the scroll area,
    // which becomes their owner.
    return scrolling(new FileRows(paths, nullptr), parent);
}

} // namespace ClipboardPreviewContent
