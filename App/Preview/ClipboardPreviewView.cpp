/*
 * Draws the preview card for one clipboard item and keeps one child widget for the middle of it,
 * while the header and footer are painted directly. An item handed to setItem passes through
 * contentFor, which picks the kind of content, and rebuildContent then makes the matching child.
 * The choice depends on whether the item is locked, so reveal and finishReveal store the id that
 * passed the owner check and rebuild. The sizing functions for the footer share their measurements
 * with the painting, so a width computed before the card exists agrees with what is drawn.
 */
#include "App/Preview/ClipboardPreviewView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThreadPool>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "App/Island/AppStyle.h"
#include "App/Content/AppIconCache.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/LockedContent.h"
#include "App/Content/RelativeDateFormatter.h"
#include "App/Content/SourceAppIcon.h"
#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"
#include "App/Preview/ClipboardPreviewContent.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Content/PDFPreview.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qreal horizontalPadding = 14;
constexpr qreal keyHintSpacing = 14;

QFont keyCapFont()
{
    return IslandFont::system(10.5, QFont::DemiBold, IslandFont::Design::rounded);
}

QFont keyLabelFont()
{
    return IslandFont::system(11);
}

qreal keyCapWidth(const QFontMetricsF &capMetrics, const ClipboardPreviewView::KeyHint &hint)
{
    // The key text gets 5 points on either side, with a floor of 20 so that caps for very short
    // names keep one width. A text 8 wide would give 18 and is raised to 20; one 30 wide gives 40.
    return std::max<qreal>(20, capMetrics.horizontalAdvance(hint.key) + 10);
}

using AppStyle::white;

QColor cardColor()
{
    return QColor::fromRgbF(0.095f, 0.095f, 0.095f, 1);
}

// Goes by the extension of the path and does not open the file. Several files, even if all are
// PDFs, do not count.
bool isSinglePDF(const ClipboardItem &item)
{
    const std::optional<QStringList> &paths = item.filePaths();
    return item.kind() == ClipboardItemKind::file && paths && paths->size() == 1
        && PDFPreview::hasPDFExtension(paths->first());
}

// The path of an item that holds exactly one file. The file conditions are the same as in
// isSinglePDF, so when that is true this has a value; rebuildContent relies on it when it
// dereferences the path.
std::optional<QString> singlePath(const ClipboardItem &item)
{
    const std::optional<QStringList> &paths = item.filePaths();
    if (item.kind() != ClipboardItemKind::file || !paths || paths->size() != 1)
        return std::nullopt;
    return paths->first();
}

} // namespace

// --- Rules ------------------------------------------------------------------------------------------

ClipboardPreviewView::Content ClipboardPreviewView::contentFor(const ClipboardItem &item, bool locked,
                                                               bool hasThumbnail)
{
    // Concealment is settled before anything else, so the email, PDF and thumbnail cases below are
    // reached only by items that are not concealed. A revealed email address therefore shows as
    // plain revealed text, without the email card.
    if (item.isConcealed() && locked)
        return Content::locked;
    if (item.isConcealed()) {
        // A revealed picture or file list is shown as itself: those items have no text to show.
        switch (item.kind()) {
        case ClipboardItemKind::image:
            return Content::revealedImage;
        case ClipboardItemKind::file:
            return Content::revealedFiles;
        default:
            return Content::revealedText;
        }
    }
    // The next three checks look at what the item holds and must come before the switch on its
    // kind, which would otherwise send these items to the general text or file views.
    if (emailAddress(item))
        return Content::email;
    // Tested ahead of the thumbnail, so a single PDF gets the PDF view even when a thumbnail for
    // it is in memory.
    if (isSinglePDF(item))
        return Content::pdf;
    if (singlePath(item) && hasThumbnail)
        return Content::fileThumbnail;
    switch (item.kind()) {
    case ClipboardItemKind::url:
        return Content::link;
    case ClipboardItemKind::color:
        return Content::color;
    case ClipboardItemKind::image:
        return Content::image;
    case ClipboardItemKind::file:
        return Content::fileList;
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
        break;
    }
    return Content::text;
}

QString ClipboardPreviewView::headerTitle(const ClipboardItem &item, const std::optional<Pinboard> &board)
{
    // A concealed item takes its title from visibleTitle alone, even after it has been revealed,
    // so the custom title, board and content labels below are not consulted here. For other items
    // the first match wins: custom title, prompts board, email, PDF, then the kind.
    if (item.isConcealed())
        return visibleTitle(item);
    if (item.customTitle())
        return *item.customTitle();
    if (board && board->isPrompts())
        return u"Prompt"_s;
    if (emailAddress(item))
        return u"Email"_s;
    if (isPDF(item))
        return u"PDF"_s;
    return title(item.kind());
}

QString ClipboardPreviewView::headerSymbol(const ClipboardItem &item)
{
    if (emailAddress(item))
        return u"envelope"_s;
    return systemImage(item.kind());
}

// Joins source app, age and detail with a middle dot. A missing detail is worked out here, while
// one that is present but empty means there is nothing to show yet and is left out. With no source
// app and an empty detail the line is the age alone, without a separator.
QString ClipboardPreviewView::subtitleText(const ClipboardItem &item, const QDateTime &now,
                                           const std::optional<QString> &detail)
{
    QStringList parts;
    if (item.sourceAppName())
        parts.append(*item.sourceAppName());
    parts.append(relativeAgeText(item.lastUsedAt(), now));
    const QString shownDetail = detail ? *detail : detailText(item);
    if (!shownDetail.isEmpty())
        parts.append(shownDetail);
    return parts.join(u" \u00b7 "_s);
}

QList<ClipboardPreviewView::KeyHint> ClipboardPreviewView::leadingKeyHints(const ClipboardItem &item, bool locked)
{
    QList<KeyHint> hints;
    // First while the item is hidden: what the user came for, and never left out on a narrow panel.
    if (locked)
        hints.append(revealKeyHint());
    // The order is a priority, because fittingKeyHints cuts from the end: the pin hint goes first
    // on a narrow card. The rename wording follows concealment, not the lock, so it stays after
    // the item is revealed.
    hints += QList<KeyHint>{
        {u"Return"_s, u"Paste"_s},
        {u"Shift+Return"_s, u"Plain Text"_s},
        {u"Ctrl+E"_s, item.isConcealed() ? u"Rename"_s : u"Edit"_s},
        {u"Ctrl+P"_s, item.isPinned() ? u"Unpin"_s : u"Pin"_s},
    };
    return hints;
}

// Cap, a gap of 5, then the label. footerWidth, fittingKeyHints and paintEvent all measure with
// this, and paintEvent places the label with the same gap of 5, so the two have to change
// together.
qreal ClipboardPreviewView::keyHintWidth(const KeyHint &hint)
{
    const QFontMetricsF capMetrics(keyCapFont());
    const QFontMetricsF labelMetrics(keyLabelFont());
    return keyCapWidth(capMetrics, hint) + 5 + labelMetrics.horizontalAdvance(hint.label);
}

QList<ClipboardPreviewView::KeyHint> ClipboardPreviewView::fittingKeyHints(const ClipboardItem &item, bool locked,
                                                                           qreal cardWidth)
{
    // "Close" always shows; on a narrow card the hints that no longer fit before it are left out.
    const qreal trailingLeft = cardWidth - horizontalPadding - keyHintWidth(trailingKeyHint());
    // Lays the hints out from the left as paintEvent will. On a card 400 wide with a trailing hint
    // of 80, the trailing hint starts at 306 and the others must end by 292. Hints 90 wide then
    // occupy 14 to 104 and 118 to 208; a third would end at 312 and is dropped.
    QList<KeyHint> shown;
    qreal x = horizontalPadding;
    for (const KeyHint &hint : leadingKeyHints(item, locked)) {
        const qreal hintWidth = keyHintWidth(hint);
        // Stops at the first hint that does not fit instead of trying later, shorter ones, so what
        // shows is an unbroken run from the start of the list.
        if (x + hintWidth > trailingLeft - keyHintSpacing)
            break;
        shown.append(hint);
        x += hintWidth + keyHintSpacing;
    }
    return shown;
}

// The smallest whole width at which fittingKeyHints drops nothing. With hints of 90 and 60 and a
// trailing hint of 80 it is 14 + 104 + 74 + 80 + 14 = 286; at that width the second hint ends at
// 178, exactly the limit. Rounding up keeps a fractional text width from pushing the last hint
// out.
qreal ClipboardPreviewView::footerWidth(const ClipboardItem &item, bool locked)
{
    qreal width = horizontalPadding;
    for (const KeyHint &hint : leadingKeyHints(item, locked))
        width += keyHintWidth(hint) + keyHintSpacing;
    return std::ceil(width + keyHintWidth(trailingKeyHint()) + horizontalPadding);
}

ClipboardPreviewView::KeyHint ClipboardPreviewView::revealKeyHint()
{
    return {u"Ctrl+L"_s, u"Show"_s};
}

ClipboardPreviewView::KeyHint ClipboardPreviewView::trailingKeyHint()
{
    return {u"Space"_s, u"Close"_s};
}

QString ClipboardPreviewView::revealButtonTitle(bool authenticating)
{
    return authenticating ? u"Checking\u2026"_s : u"Show"_s;
}

QPainterPath ClipboardPreviewView::outline(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// --- The view ----------------------------------------------------------------------------------------

ClipboardPreviewView::ClipboardPreviewView(const Environment &environment, QWidget *parent)
    : QWidget(parent)
    , m_env(environment)
{
    // These pointers are used later without further checks, so a missing one stops a debug build
    // here. The clock is not in the list because it has a default.
    Q_ASSERT(m_env.store && m_env.links && m_env.files && m_env.icons && m_env.auth && m_env.workspace
             && m_env.settings && m_env.images);
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    // Leaves the corners outside the rounded card unpainted instead of filled with a window
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    // The footer follows the reveal too ("Show" goes once the item shows), not only the content.
    connect(this, &ClipboardPreviewView::revealStateChanged, this, qOverload<>(&QWidget::update));
    // An icon can arrive after the card was painted with a symbol in its place. Only the header
    // shows it, so only that strip is repainted, and only when the icon belongs to the shown
    // item's app.
    connect(m_env.icons, &AppIconCache::iconReady, this, [this](const QString &appID) {
        if (m_item && m_item->sourceBundleID() == appID)
            update(QRect(0, 0, width(), int(headerHeight)));
    });
}

ClipboardPreviewView::~ClipboardPreviewView() = default;

// A single revealed id is remembered. Going to another item and back keeps the first one revealed,
// but revealing a second concealed item locks the first again.
bool ClipboardPreviewView::isLocked() const
{
    return m_item && m_item->isConcealed() && m_revealedID != m_item->id();
}

std::optional<Pinboard> ClipboardPreviewView::board() const
{
    if (!m_item)
        return std::nullopt;
    return m_env.store->pinboardWithID(m_item->pinboardID());
}

// Takes a new item or a changed version of the shown one. It compares with the old item first,
// then stores the new one, and replaces the child widget only when the content itself differs.
void ClipboardPreviewView::setItem(const ClipboardItem &item)
{
    // The failure message belongs to the item it was shown for and must not carry over to the
    // next. An update of the same item keeps it.
    if (m_item && m_item->id() != item.id())
        m_checkFailed = false;
    // Compares only what the content widget and the detail are built from. A new title, pin or
    // last use leaves the child widget and its state alone; the repaint at the end brings those
    // changes into the header and footer.
    const bool sameContent = m_item && m_item->id() == item.id() && m_item->kind() == item.kind()
        && m_item->isConcealed() == item.isConcealed() && m_item->text() == item.text()
        && m_item->filePaths() == item.filePaths() && m_item->imageFileName() == item.imageFileName();
    if (!sameContent) {
        // The detail counts every character: a long text is counted on a worker, and its subtitle
        // shows without the count until then.
        constexpr qsizetype countOnWorkerFrom = 64 * 1024;
        // A text of 65,535 UTF-16 units is counted right here, one of 65,536 goes to the worker.
        // Concealed items take the direct path whatever their length.
        if (item.text() && item.text()->size() >= countOnWorkerFrom && !item.isConcealed()) {
            // Emptied so that the subtitle does not show the previous item's detail while the
            // count runs.
            m_detail.clear();
            // The worker only carries this guarded pointer along and does not look through it. It
            // is tested and used in the queued call, which runs on the application object's
            // thread; the application is the receiver because the view may be gone by then.
            QPointer<ClipboardPreviewView> self(this);
            QThreadPool::globalInstance()->start([self, item] {
                const QString detail = detailText(item);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, item, detail] {
                        // The result is dropped if the view was destroyed, another item is shown,
                        // or the text was edited meanwhile. This also covers two counts that
                        // finish in the wrong order.
                        if (self && self->m_item && self->m_item->id() == item.id()
                            && self->m_item->text() == item.text()) {
                            self->m_detail = detail;
                            self->update(QRect(0, 0, self->width(), int(headerHeight)));
                        }
                    },
                    Qt::QueuedConnection);
            });
        } else {
            m_detail = detailText(item);
        }
    }
    // Must be stored before the lines below, since isLocked and rebuildContent read the member and
    // not the argument.
    m_item = item;
    const std::optional<QString> path = singlePath(item);
    const bool hasThumbnail = path && !item.isConcealed() && m_env.files->thumbnail(*path).has_value();
    // Even with unchanged content the choice of view can change: a thumbnail that has arrived
    // since turns the file list into the thumbnail view. If the choice is the same too, the
    // existing child is kept.
    if (!sameContent || !m_contentView || contentFor(item, isLocked(), hasThumbnail) != m_content)
        rebuildContent();
    update();
}

// The space between the two divider lines, each one point high. With a header of 52, a footer of
// 38 and a height of 300 it starts at 53 and is 208 high, ending at 261, where the lower divider
// is painted. A view too short for both strips gets a height of zero, not a negative one.
QRectF ClipboardPreviewView::contentRect() const
{
    return QRectF(0, headerHeight + 1, width(), std::max<qreal>(0, height() - headerHeight - footerHeight - 2));
}

void ClipboardPreviewView::rebuildContent()
{
    delete m_contentView;
    m_contentView = nullptr;
    if (!m_item)
        return;
    const ClipboardItem &item = *m_item;
    // Worked out the same way as in setItem, so that the stored content kind can be compared with
    // a fresh one there.
    const std::optional<QString> path = singlePath(item);
    const bool hasThumbnail = path && !item.isConcealed() && m_env.files->thumbnail(*path).has_value();
    m_content = contentFor(item, isLocked(), hasThumbnail);

    using namespace ClipboardPreviewContent;
    const Stores stores{m_env.store, m_env.links, m_env.files, m_env.images, m_env.workspace, m_env.settings};
    QWidget *view = nullptr;
    switch (m_content) {
    case Content::locked: {
        view = new QWidget(this);
        auto *column = new QVBoxLayout(view);
        column->setSpacing(14);
        // Together with the stretch added last, this centres the column vertically.
        column->addStretch(1);
        auto *lock = new LockedContent(58, view);
        lock->setMaximumHeight(64);
        column->addWidget(lock, 0, Qt::AlignHCenter);
        auto *text = new QLabel(hiddenText, view);
        text->setTextFormat(Qt::PlainText);
        text->setFont(IslandFont::system(12));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, IslandPalette::secondaryText());
        text->setPalette(palette);
        column->addWidget(text, 0, Qt::AlignHCenter);
        // The title and the enabled state are read once, when the button is made. That is why
        // reveal and finishReveal rebuild the content after changing the authenticating flag.
        auto *button = new QPushButton(revealButtonTitle(m_isAuthenticating), view);
        button->setObjectName(u"revealButton"_s);
        button->setFont(IslandFont::system(12, QFont::DemiBold));
        button->setFixedHeight(26);
        // Clicking the button must not move keyboard focus, since the preview leaves the keyboard
        // to others.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(!m_isAuthenticating);
        button->setStyleSheet(u"QPushButton { color: white; background: rgba(255,255,255,0.08); border: none; "
                              "border-radius: 13px; padding: 0px 14px; }"
                              "QPushButton:disabled { color: rgba(255,255,255,0.55); }"_s);
        connect(button, &QPushButton::clicked, this, &ClipboardPreviewView::reveal);
        column->addWidget(button, 0, Qt::AlignHCenter);
        // Set only when the check ended in an error; a cancelled or failed check shows no message.
        if (m_checkFailed) {
            auto *failure = new QLabel(checkFailedText, view);
            failure->setObjectName(u"checkFailed"_s);
            failure->setTextFormat(Qt::PlainText);
            failure->setFont(IslandFont::system(11));
            QPalette failurePalette = failure->palette();
            failurePalette.setColor(QPalette::WindowText, IslandPalette::secondaryText());
            failure->setPalette(failurePalette);
            column->addWidget(failure, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        break;
    }
    case Content::revealedText:
        view = makeTextView(item.text().value_or(QString()), revealedTextFont(), 0, this);
        break;
    case Content::revealedImage:
    case Content::image:
        view = makeImageView(item, stores, this);
        break;
    case Content::revealedFiles:
    case Content::fileList:
        view = makeFileList(item.filePaths().value_or(QStringList()), this);
        break;
    case Content::email:
        // contentFor chooses this case only when the address was found in the same item, so the
        // optional has a value here.
        view = makeEmailCard(*emailAddress(item), stores, this);
        break;
    case Content::pdf:
        // The PDF and thumbnail cases are chosen only for an item with exactly one file, so the
        // path is set in both.
        view = makePDFView(*path, this);
        break;
    case Content::fileThumbnail:
        view = makeFileThumbnail(*path, stores, this);
        break;
    case Content::link:
        view = makeLinkCard(item, stores, this);
        break;
    case Content::color:
        view = makeColorView(item, this);
        break;
    case Content::text:
        view = makeTextView(item.text().value_or(QString()), textFont(item.kind()), textLineSpacing, this);
        break;
    }
    // A widget added to a parent that is already visible stays hidden until it is shown, so the
    // new child is given its place first and then shown explicitly.
    m_contentView = view;
    layoutContent();
    view->show();
}

// Needed from two sides: a resize moves the existing child, and a rebuild places a new one without
// any resize taking place.
void ClipboardPreviewView::layoutContent()
{
    if (m_contentView)
        m_contentView->setGeometry(contentRect().toRect());
}

void ClipboardPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

// --- Reveal ------------------------------------------------------------------------------------------

void ClipboardPreviewView::reveal()
{
    // A second request while a check is running is ignored, so there is one check at a time.
    if (!m_item || m_isAuthenticating)
        return;
    // Kept for the callback, because another item may be shown by the time the check ends.
    const QUuid id = m_item->id();
    m_checkFailed = false;
    if (!m_env.auth->canEvaluate()) {
        // Nothing to ask for on this account: the lock is only a privacy screen.
        m_revealedID = id;
        rebuildContent();
        Q_EMIT revealStateChanged();
        return;
    }
    // Set before the rebuild, which reads it for the button, and before the check starts, so that
    // a callback arriving at once is not overwritten and the button does not stay disabled.
    m_isAuthenticating = true;
    rebuildContent();
    Q_EMIT revealStateChanged();
    // The view can be destroyed while the check is pending; the callback then does nothing.
    QPointer<ClipboardPreviewView> self(this);
    m_env.auth->evaluate(revealReason, [self, id](DeviceOwnerAuth::Outcome outcome) {
        if (self)
            self->finishReveal(id, outcome);
    });
}

// Ends the check for the item it was asked for. If another item is shown by now, that one stays
// locked, and the first appears revealed when it is shown again.
void ClipboardPreviewView::finishReveal(const QUuid &id, DeviceOwnerAuth::Outcome outcome)
{
    m_isAuthenticating = false;
    switch (outcome) {
    case DeviceOwnerAuth::Outcome::success:
        m_revealedID = id;
        break;
    case DeviceOwnerAuth::Outcome::error:
        m_checkFailed = true;
        break;
    // Nothing is revealed and no message is set; the rebuild below just makes the button usable
    // again.
    case DeviceOwnerAuth::Outcome::failed:
    case DeviceOwnerAuth::Outcome::cancelled:
        break;
    }
    // Done whatever the outcome and whichever concealed item is shown, because the button still
    // carries the waiting title. Content that is not concealed does not depend on the check and is
    // left as it is.
    if (m_item && m_item->isConcealed())
        rebuildContent();
    Q_EMIT revealStateChanged();
}

// --- Drawing -----------------------------------------------------------------------------------------

void ClipboardPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath card = outline(bounds);
    painter.fillPath(card, cardColor());
    // Keeps the dividers and everything drawn after them inside the rounded corners.
    painter.setClipPath(card);

    // Dividers under the header and over the footer.
    painter.fillRect(QRectF(0, headerHeight, width(), 1), IslandPalette::hairline());
    painter.fillRect(QRectF(0, height() - footerHeight - 1, width(), 1), IslandPalette::hairline());

    if (m_item) {
        const ClipboardItem &item = *m_item;
        const std::optional<Pinboard> itemBoard = board();
        // Icon tile.
        const QRectF tile(horizontalPadding, (headerHeight - 28) / 2, 28, 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(cardBackgroundTint(accentColor(item, itemBoard, *m_env.icons)));
        painter.drawRoundedRect(tile, 7, 7);
        // Without an icon for the app the tile shows the symbol for the item instead, until
        // iconReady repaints the header.
        if (m_env.icons->icon(item.sourceBundleID()))
            SourceAppIcon::paint(painter, tile, item.sourceBundleID(), 22, *m_env.icons);
        else
            Symbols::draw(painter, tile, headerSymbol(item), 12, Qt::white);

        // Chip, from the right edge.
        qreal right = width() - horizontalPadding;
        if (itemBoard) {
            const QFont chipFont = IslandFont::system(11, QFont::Medium);
            const QFontMetricsF metrics(chipFont);
            // The board name gets at most 30 percent of the card, 120 on a card 400 wide, so that
            // a long name cannot crowd out the title.
            const QString name = metrics.elidedText(itemBoard->name, Qt::ElideRight, width() * 0.3);
            // Left margin, dot, gap, name, right margin: 28 plus the name. A name 60 wide makes a
            // chip of 88 with its text starting 20 in. The text rectangle below subtracts the same
            // 28.
            const qreal chipWidth = 8 + 7 + 5 + metrics.horizontalAdvance(name) + 8;
            const QRectF chip(right - chipWidth, (headerHeight - 22) / 2, chipWidth, 22);
            painter.setBrush(IslandPalette::subtleFill());
            painter.drawRoundedRect(chip, 11, 11);
            painter.setBrush(color(itemBoard->color));
            painter.drawEllipse(QRectF(chip.left() + 8, chip.center().y() - 3.5, 7, 7));
            painter.setPen(white(0.75));
            painter.setFont(chipFont);
            painter.drawText(QRectF(chip.left() + 8 + 7 + 5, chip.top(), chipWidth - 28, 22),
                             Qt::AlignLeft | Qt::AlignVCenter, name);
            painter.setPen(Qt::NoPen);
            // The title and subtitle have to end 10 short of the chip; without a board they may
            // run to the card's padding.
            right = chip.left() - 10;
        }

        // Title and subtitle.
        const qreal left = tile.right() + 10;
        const QFont titleFont = IslandFont::system(13, QFont::DemiBold);
        const QFont subtitleFont = IslandFont::system(11);
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF subtitleMetrics(subtitleFont);
        const qreal stackHeight = titleMetrics.height() + 1 + subtitleMetrics.height();
        const qreal top = (headerHeight - stackHeight) / 2;
        // On a very narrow card the chip could reach past the start of the title, and the width
        // must not turn negative.
        const qreal available = std::max<qreal>(0, right - left);
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        QString titleLine = headerTitle(item, itemBoard);
        // The title is drawn as a single line, so line breaks in it become spaces.
        titleLine.replace(u'\n', u' ');
        painter.drawText(QPointF(left, top + titleMetrics.ascent()),
                         titleMetrics.elidedText(titleLine, Qt::ElideRight, available));
        painter.setFont(subtitleFont);
        painter.setPen(IslandPalette::secondaryText());
        // The age is as of this paint. The stored detail is passed even when empty, which keeps
        // subtitleText from counting a long text during painting.
        painter.drawText(QPointF(left, top + titleMetrics.height() + 1 + subtitleMetrics.ascent()),
                         subtitleMetrics.elidedText(subtitleText(item, m_env.now(), m_detail), Qt::ElideRight, available));

        // Footer: "Close" at the right edge, the hints that fit before it from the left.
        const QFont capFont = keyCapFont();
        const QFont labelFont = keyLabelFont();
        const QFontMetricsF capMetrics(capFont);
        const qreal footerTop = height() - footerHeight;
        auto drawHint = [&](const KeyHint &hint, qreal x) {
            const qreal capWidth = keyCapWidth(capMetrics, hint);
            const QRectF cap(x, footerTop + (footerHeight - 18) / 2, capWidth, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(IslandPalette::subtleFill());
            painter.drawRoundedRect(cap, 4, 4);
            painter.setFont(capFont);
            painter.setPen(white(0.80));
            painter.drawText(cap, Qt::AlignCenter, hint.key);
            painter.setFont(labelFont);
            painter.setPen(IslandPalette::tertiaryText());
            // The rectangle is one point wider than the measured label, leaving room for rounding
            // so that the last letter is not cut off.
            painter.drawText(QRectF(cap.right() + 5, footerTop, keyHintWidth(hint) - capWidth - 5 + 1, footerHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, hint.label);
        };
        const KeyHint trailing = trailingKeyHint();
        // The same left edge that fittingKeyHints reserves; the two must agree or the hints could
        // overlap.
        drawHint(trailing, width() - horizontalPadding - keyHintWidth(trailing));
        qreal x = horizontalPadding;
        for (const KeyHint &hint : fittingKeyHints(item, isLocked(), width())) {
            drawHint(hint, x);
            x += keyHintWidth(hint) + keyHintSpacing;
        }
    }

    // The border inside the edge, over everything.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    // A pen one wide straddles its path, so the path is inset by half. On a card 400 wide it runs
    // from 0.5 to 399.5 and the stroke covers 0 to 400, entirely inside the widget.
    painter.setPen(QPen(white(0.10), 1));
    painter.drawPath(outline(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
}
