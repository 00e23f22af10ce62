#include "App/Palette/ClipboardCardView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "App/Island/AppStyle.h"
#include "App/Island/StyledButton.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/EmailAvatar.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Content/LockedContent.h"
#include "App/Content/RelativeDateFormatter.h"
#include "App/Content/SourceAppIcon.h"
#include "App/Island/HostWindowReader.h"
#include "App/Island/IslandFont.h"
#include "App/Island/IslandMenu.h"
#include "App/Island/Symbols.h"
#include "App/Palette/ClipboardItemMenu.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/Workspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/PasteStack.h"
#include "App/Island/AppState.h"
#include "App/Shell/IslandAccent.h"
#include "App/Island/IslandAnimation.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace {

using AppStyle::white;

QFont uiFont(qreal points, QFont::Weight weight = QFont::Normal,
             IslandFont::Design design = IslandFont::Design::standard)
{
    return IslandFont::system(points, weight, design);
}

// How a block of text is drawn: wrapped at word boundaries (anywhere inside a long word), from the
// top of its box, at most `maxLines` lines (0: as many as fit), the last one cut with an ellipsis
// when text remains.
struct TextStyle
{
    QFont font;
    QColor color;
    int maxLines = 0;
    qreal lineSpacing = 0;
    Qt::TextElideMode elide = Qt::ElideRight;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Text laid out once: its visible lines as static texts (shaped once, drawn as prepared glyph
// runs) at their offsets in the box. Cards draw the same texts at every frame; laying them out and
// shaping them again each time would cost most of a frame budget.
struct PreparedText
{
    std::vector<std::pair<QPointF, QStaticText>> lines;
    qreal height = 0;
};

// Prepared texts by what they are made of, for all cards (main thread only), dropped wholesale
// when too many have gathered.
const PreparedText &prepared(const QString &key, const std::function<PreparedText()> &make)
{
    static QHash<QString, PreparedText> cache;
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    if (cache.size() > 4000)
        cache.clear();
    return *cache.insert(key, make());
}

QStaticText staticLine(const QString &text, const QFont &font)
{
    QStaticText line(text);
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    line.prepare(QTransform(), font);
    return line;
}

QString textKey(char kind, const QString &text, const QFont &font, const QSizeF &box, int a, int b, qreal c)
{
    return QString::number(int(kind)) + u'|' + font.key() + u'|' + QString::number(box.width()) + u'x'
           + QString::number(box.height()) + u'|' + QString::number(a) + u'|' + QString::number(b) + u'|'
           + QString::number(c) + u'|' + text;
}

PreparedText layOutBlock(const QSizeF &box, const QString &text, const TextStyle &style)
{
    PreparedText result;
    const QFontMetricsF metrics(style.font);
    QString shown = text;
    if (style.elide == Qt::ElideMiddle && style.maxLines > 0) {
        // A middle cut keeps both ends: cut the whole text to what the allowed lines hold.
        const qreal room = box.width() * style.maxLines - metrics.averageCharWidth() * 2 * style.maxLines;
        shown = metrics.elidedText(text, Qt::ElideMiddle, room);
    }
    shown.replace(u'\n', QChar::LineSeparator);

    QTextLayout layout(shown, style.font);
    QTextOption option(style.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    int cutAt = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        ++lines;
        y += line.height();
        const bool last = (style.maxLines > 0 && lines == style.maxLines) || y >= box.height();
        if (last) {
            if (line.textStart() + line.textLength() < shown.size())
                cutAt = line.textStart();
            break;
        }
        y += style.lineSpacing;
    }
    layout.endLayout();
    result.height = y;

    const int count = layout.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        QString piece;
        if (i == count - 1 && cutAt >= 0 && style.maxLines > 0) {
            piece = shown.mid(cutAt);
            piece.replace(QChar::LineSeparator, u' ');
            piece = metrics.elidedText(piece, style.elide == Qt::ElideMiddle ? Qt::ElideRight : style.elide,
                                       box.width());
        } else {
            piece = shown.mid(line.textStart(), line.textLength());
            while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace()))
                piece.chop(1);
        }
        qreal x = 0;
        if (style.alignment & Qt::AlignHCenter)
            x = (box.width() - metrics.horizontalAdvance(piece)) / 2;
        result.lines.emplace_back(QPointF(x, line.y()), staticLine(piece, style.font));
    }
    return result;
}

// Draws the text and answers the height it took.
qreal drawTextBlock(QPainter &painter, const QRectF &box, const QString &text, const TextStyle &style)
{
    if (text.isEmpty() || box.width() <= 0)
        return 0;
    const PreparedText &text_ = prepared(
        textKey('b', text, style.font, box.size(), style.maxLines, int(style.elide) * 64 + int(style.alignment),
                style.lineSpacing),
        [&] { return layOutBlock(box.size(), text, style); });
    painter.setPen(style.color);
    painter.setFont(style.font);
    for (const auto &[offset, line] : text_.lines)
        painter.drawStaticText(box.topLeft() + offset, line);
    return text_.height;
}

// One line, cut at the end (or in the middle) when too long.
void drawLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight)
{
    if (text.isEmpty())
        return;
    const PreparedText &text_ = prepared(textKey('l', text, font, box.size(), int(alignment), int(elide), 0), [&] {
        QString line = text;
        line.replace(u'\n', u' ');
        const QFontMetricsF metrics(font);
        const QString cut = metrics.elidedText(line, elide, box.width());
        const qreal width = metrics.horizontalAdvance(cut);
        qreal x = 0;
        if (alignment & Qt::AlignHCenter)
            x = (box.width() - width) / 2;
        else if (alignment & Qt::AlignRight)
            x = box.width() - width;
        qreal y = 0;
        if (alignment & Qt::AlignVCenter)
            y = (box.height() - metrics.height()) / 2;
        PreparedText result;
        result.lines.emplace_back(QPointF(x, y), staticLine(cut, font));
        result.height = metrics.height();
        return result;
    });
    painter.setPen(color);
    painter.setFont(font);
    for (const auto &[offset, line] : text_.lines)
        painter.drawStaticText(box.topLeft() + offset, line);
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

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

// The accessible form of a card: an item of the strip's list, named by its kind and title, with its
// selected state and the card's actions (paste, preview, pin, delete, its menu).
class CardAccessible final : public QAccessibleWidget
{
public:
    explicit CardAccessible(ClipboardCardView *card)
        : QAccessibleWidget(card, QAccessible::ListItem)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = card()->arguments().isSelected;
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        for (ClipboardCardView::AccessibleAction action : ClipboardCardView::accessibleActions)
            names.append(card()->accessibleActionName(action));
        return names;
    }
    QString localizedActionDescription(const QString &name) const override
    {
        return name == showMenuAction() ? QAccessibleWidget::localizedActionDescription(name) : name;
    }
    void doAction(const QString &name) override
    {
        for (ClipboardCardView::AccessibleAction action : ClipboardCardView::accessibleActions) {
            if (card()->accessibleActionName(action) == name) {
                card()->runAccessibleAction(action);
                return;
            }
        }
    }

private:
    ClipboardCardView *card() const { return static_cast<ClipboardCardView *>(widget()); }
};

QAccessibleInterface *cardAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ClipboardCardView") && object && object->isWidgetType())
        return new CardAccessible(static_cast<ClipboardCardView *>(object));
    return nullptr;
}

// The card's outline and its header's (the top corners rounded), built once: the card draws these
// paths instead of clipping to its outline, which would make every later fill go through a mask.
const QPainterPath &cardShape()
{
    static const QPainterPath shape = [] {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, ClipboardCardView::side, ClipboardCardView::side),
                            ClipboardCardView::cornerRadius, ClipboardCardView::cornerRadius);
        return path;
    }();
    return shape;
}

const QPainterPath &headerShape()
{
    static const QPainterPath shape = [] {
        QPainterPath band;
        band.addRect(QRectF(0, 0, ClipboardCardView::side, ClipboardCardView::headerHeight));
        return cardShape().intersected(band).simplified();
    }();
    return shape;
}

} // namespace

// --- Hover button -------------------------------------------------------------------------------------

// A round 24-point button over the card: a symbol on a black disc (62 %, 85 % while hovered) with a
// faint white ring; its tooltip is shown as given.
class CardHoverButton final : public StyledButton
{
public:
    CardHoverButton(ClipboardCardView::HoverButtonFace face, std::function<void()> action, QWidget *parent)
        : StyledButton(parent)
    {
        setAction(std::move(action));
        setFixedSize(24, 24);
        setFocusPolicy(Qt::NoFocus);
        setFace(face);
        hoverPointer(this);
    }

    void setFace(const ClipboardCardView::HoverButtonFace &face)
    {
        if (face == m_face)
            return;
        m_face = face;
        setToolTip(face.help);
        setAccessibleName(face.help);
        update();
    }
    const ClipboardCardView::HoverButtonFace &face() const { return m_face; }

    void setFade(qreal fade)
    {
        if (qFuzzyCompare(fade, m_fade))
            return;
        m_fade = fade;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_fade);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0.5, 0.5, 23, 23);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, isHovering() ? 0.85f : 0.62f));
        painter.drawEllipse(circle);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(white(0.14), 1));
        painter.drawEllipse(circle);
        Symbols::draw(painter, QRectF(0, 0, 24, 24), m_face.icon, 10.5, Qt::white);
    }
    bool hitButton(const QPoint &pos) const override
    {
        return QLineF(QPointF(pos), QPointF(12, 12)).length() <= 12;
    }

private:
    ClipboardCardView::HoverButtonFace m_face;
    qreal m_fade = 1;
};

// --- Services -----------------------------------------------------------------------------------------

// --- Pure functions -------------------------------------------------------------------------------------

std::optional<Pinboard> ClipboardCardView::ownBoard(const ClipboardItem &item, const ClipboardHistoryStore &store)
{
    return store.pinboardWithID(item.pinboardID());
}

QString ClipboardCardView::badgeText(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard)
{
    if (ownBoard && ownBoard->isPrompts())
        return u"Prompt"_s;
    if (emailAddress(item))
        return u"Email"_s;
    if (isPDF(item))
        return u"PDF"_s;
    switch (item.kind()) {
    case ClipboardItemKind::text:
        return u"Text"_s;
    case ClipboardItemKind::code:
        return u"Code"_s;
    case ClipboardItemKind::url:
        return u"Link"_s;
    case ClipboardItemKind::color:
        return u"Color"_s;
    case ClipboardItemKind::image:
        return u"Image"_s;
    case ClipboardItemKind::file:
        return u"File"_s;
    }
    return u"Text"_s;
}

QString ClipboardCardView::boardDotToolTip(const Pinboard &board)
{
    return u"In "_s + board.name;
}

bool ClipboardCardView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // A 6-point dot is hard to rest on: a little room around it counts.
        if (!m_boardDotRect.isEmpty() && m_boardDotRect.adjusted(-3, -3, 3, 3).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_boardDotToolTip, this);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

bool ClipboardCardView::showsBoardDot(const std::optional<Pinboard> &ownBoard,
                                      const std::optional<Pinboard> &scopeBoard)
{
    return ownBoard && (!scopeBoard || scopeBoard->id() != ownBoard->id());
}

QString ClipboardCardView::headerSymbol(const ClipboardItem &item)
{
    if (emailAddress(item))
        return u"envelope"_s;
    return systemImage(item.kind());
}

ClipboardCardView::ContentForm ClipboardCardView::contentForm(const ClipboardItem &item,
                                                              const std::optional<Pinboard> &ownBoard)
{
    if (item.isConcealed())
        return ContentForm::locked;
    const bool textual = item.kind() == ClipboardItemKind::text || item.kind() == ClipboardItemKind::code;
    if ((ownBoard && ownBoard->isPrompts()) || (item.customTitle() && textual))
        return ContentForm::titled;
    if (emailAddress(item))
        return ContentForm::email;
    switch (item.kind()) {
    case ClipboardItemKind::code:
        return ContentForm::code;
    case ClipboardItemKind::url:
        return ContentForm::link;
    case ClipboardItemKind::color:
        return ContentForm::color;
    case ClipboardItemKind::image:
        return ContentForm::image;
    case ClipboardItemKind::file:
        return ContentForm::file;
    case ClipboardItemKind::text:
        break;
    }
    return ContentForm::plain;
}

std::optional<QString> ClipboardCardView::shortcutText(std::optional<int> index, bool keyboardSession)
{
    if (!index || !keyboardSession || *index < 1 || *index > 9)
        return std::nullopt;
    return u"Ctrl+%1"_s.arg(*index);
}

QString ClipboardCardView::accessibleText(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard)
{
    return badgeText(item, ownBoard) + u", "_s + visibleTitle(item);
}

QString ClipboardCardView::accessibleActionName(AccessibleAction action) const
{
    switch (action) {
    case AccessibleAction::paste:
        return u"Paste"_s;
    case AccessibleAction::preview:
        return u"Preview"_s;
    case AccessibleAction::pin:
        return pinButtonFace(item(), ownBoard(item(), *m_services.store)).help;
    case AccessibleAction::remove:
        return u"Delete"_s;
    case AccessibleAction::menu:
        return QAccessibleActionInterface::showMenuAction();
    }
    return {};
}

void ClipboardCardView::runAccessibleAction(AccessibleAction action)
{
    // On the main loop, as the menu's entries run: the action may replace or delete this card,
    // and the screen reader's call must be over by then.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            switch (action) {
            case AccessibleAction::paste:
                handleClick(Qt::NoModifier);
                return;
            case AccessibleAction::preview:
                showPreview();
                return;
            case AccessibleAction::pin:
                togglePin();
                return;
            case AccessibleAction::remove:
                m_services.presenter->deleteItem(item().id());
                return;
            case AccessibleAction::menu:
                makeContextMenu()->popup(mapToGlobal(rect().center()));
                return;
            }
        },
        Qt::QueuedConnection);
}

ClipboardCardView::ClickAction ClipboardCardView::clickAction(Qt::KeyboardModifiers modifiers,
                                                              const QList<QUuid> &multiSelection,
                                                              const QUuid &itemID)
{
    if (modifiers.testFlag(Qt::ControlModifier))
        return ClickAction::toggleSelection;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return ClickAction::extendSelection;
    if (multiSelection.size() >= 2 && multiSelection.contains(itemID))
        return ClickAction::pasteSelection;
    return ClickAction::paste;
}

ClipboardCardView::HoverButtonFace ClipboardCardView::previewButtonFace()
{
    return {u"eye"_s, u"Preview (Space)"_s};
}

ClipboardCardView::HoverButtonFace ClipboardCardView::pinButtonFace(const ClipboardItem &item,
                                                                    const std::optional<Pinboard> &ownBoard)
{
    if (item.isPinned())
        return {u"pin.fill"_s, u"Remove from "_s + (ownBoard ? ownBoard->name : u"pinboard"_s)};
    return {u"pin"_s, u"Save to Favorites"_s};
}

ClipboardCardView::DragPayload ClipboardCardView::dragPayload(const ClipboardItem &item,
                                                              const QString &imagesDirectory)
{
    DragPayload payload;
    if (item.kind() == ClipboardItemKind::url && item.text()) {
        const QString trimmed = Text::trimmedWhitespaceAndNewlines(*item.text());
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!trimmed.isEmpty() && url.isValid() && !url.scheme().isEmpty()) {
            payload.kind = DragPayload::Kind::url;
            payload.url = url;
            payload.text = trimmed;
            return payload;
        }
    }
    const auto readableFile = [](const QString &path) {
        const QFileInfo info(path);
        return !path.isEmpty() && info.exists() && info.isReadable();
    };
    if (item.kind() == ClipboardItemKind::file && item.filePaths() && !item.filePaths()->isEmpty()
        && readableFile(item.filePaths()->first())) {
        payload.kind = DragPayload::Kind::file;
        payload.url = QUrl::fromLocalFile(item.filePaths()->first());
        return payload;
    }
    if (item.kind() == ClipboardItemKind::image && item.imageFileName()) {
        const QString path = imagesDirectory + u'/' + *item.imageFileName();
        // Only a regular file: a receiver reads it whole.
        if (readableFile(path) && QFileInfo(path).isFile()) {
            payload.kind = DragPayload::Kind::image;
            payload.url = QUrl::fromLocalFile(path);
            return payload;
        }
    }
    // The text, which marks the item used; nothing to drag means no drag at all.
    if (item.text() && !item.text()->isEmpty()) {
        payload.kind = DragPayload::Kind::text;
        payload.text = *item.text();
        payload.marksUsed = true;
    }
    return payload;
}

QString ClipboardCardView::emailDisplayName(const QString &address)
{
    if (const std::optional<QString> name = EmailAvatar::displayName(address))
        return *name;
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        // Split at the first at-sign only: the local part is what comes before it.
        const qsizetype at = address.indexOf(u'@');
        const QString local = at > 0 ? address.left(at) : pieces.first();
        if (!local.isEmpty())
            return local;
    }
    return address;
}

QStringList ClipboardCardView::codeLines(const QString &excerpt)
{
    QStringList lines = excerpt.split(u'\n');
    if (lines.size() > 14)
        lines = lines.mid(0, 14);
    return lines;
}

// --- The card -------------------------------------------------------------------------------------------

ClipboardCardView::ClipboardCardView(const ClipboardCardServices &services, const Arguments &arguments,
                                     QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_arguments(arguments)
    , m_hoverAnimation(&AnimationFrames::on(*services.scheduler), [this] { applyHover(m_hoverAnimation.value()); })
    , m_selectionAnimation(&AnimationFrames::on(*services.scheduler), [this] {
        m_selectionProgress = m_selectionAnimation.value();
        update();
    })
{
    QAccessible::installFactory(cardAccessibleFactory);
    Q_ASSERT(services.store && services.presenter && services.scheduler && services.defaults);
    const MotionPolicy motion{[this] { return m_services.appState && m_services.appState->prefersReducedMotion(); }, {}};
    m_hoverAnimation.setMotionPolicy(motion);
    m_selectionAnimation.setMotionPolicy(motion);
    setFixedSize(int(side), int(side));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    m_selectionProgress = arguments.isSelected ? 1 : 0;
    followIslandAccent(AppSettings::of(*services.defaults), this, [this](IslandAccent accent) {
        m_accent = accent;
        update();
    });
    refreshAccessibility();
    observe();
}

ClipboardCardView::~ClipboardCardView() = default;

QSize ClipboardCardView::sizeHint() const
{
    return {int(side), int(side)};
}

void ClipboardCardView::observe()
{
    ClipboardHistoryStore *store = m_services.store;
    connect(store, &ClipboardHistoryStore::pinboardsChanged, this, [this] {
        refreshAccessibility();
        if (m_pinButton)
            m_pinButton->setFace(pinButtonFace(item(), ownBoard(item(), *m_services.store)));
        update();
    });
    connect(store, &ClipboardHistoryStore::thumbnailReady, this, [this](const QString &fileName, int) {
        if (item().imageFileName() == fileName)
            update();
    });
    connect(m_services.presenter, &ClipboardIslandPresenter::isKeyboardSessionChanged, this, [this] {
        if (m_arguments.shortcutIndex)
            update();
    });
    if (LinkPreviewStore *links = m_services.links) {
        const auto linkChanged = [this] {
            if (item().kind() == ClipboardItemKind::url)
                update();
        };
        connect(links, &LinkPreviewStore::previewsChanged, this, linkChanged);
        connect(links, &LinkPreviewStore::imageLoaded, this, linkChanged);
    }
    if (FileThumbnailStore *files = m_services.files) {
        const auto fileChanged = [this](const QString &path) {
            if (item().filePaths() && item().filePaths()->contains(path))
                update();
        };
        connect(files, &FileThumbnailStore::thumbnailReady, this, fileChanged);
        connect(files, &FileThumbnailStore::pageCountReady, this, fileChanged);
    }
    if (AppIconCache *icons = m_services.icons) {
        connect(icons, &AppIconCache::iconReady, this, [this](const QString &appID) {
            if (item().sourceBundleID() == appID)
                update();
        });
    }
}

void ClipboardCardView::setArguments(const Arguments &arguments)
{
    setItem(arguments.item);
    setScopeBoard(arguments.scopeBoard);
    setShortcutIndex(arguments.shortcutIndex);
    setSelected(arguments.isSelected);
}

void ClipboardCardView::setItem(const ClipboardItem &item)
{
    if (item == m_arguments.item)
        return;
    m_arguments.item = item;
    refreshAccessibility();
    if (m_pinButton)
        m_pinButton->setFace(pinButtonFace(item, ownBoard(item, *m_services.store)));
    update();
}

void ClipboardCardView::setScopeBoard(const std::optional<Pinboard> &board)
{
    const auto id = [](const std::optional<Pinboard> &b) { return b ? std::optional<QUuid>(b->id()) : std::nullopt; };
    if (id(board) == id(m_arguments.scopeBoard))
        return;
    m_arguments.scopeBoard = board;
    update();
}

void ClipboardCardView::setShortcutIndex(std::optional<int> index)
{
    if (index == m_arguments.shortcutIndex)
        return;
    m_arguments.shortcutIndex = index;
    update();
}

void ClipboardCardView::setSelected(bool selected)
{
    if (selected == m_arguments.isSelected)
        return;
    m_arguments.isSelected = selected;
    const qreal target = selected ? 1 : 0;
    if (!isVisible()) {
        m_selectionAnimation.jumpTo(target);
        m_selectionProgress = target;
    } else {
        m_selectionAnimation.start(m_selectionProgress, target, {AnimationCurve::easeOut(std::chrono::milliseconds(150))});
    }
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void ClipboardCardView::setOnPaste(std::function<void()> onPaste)
{
    m_onPaste = std::move(onPaste);
}

void ClipboardCardView::refreshAccessibility()
{
    const QString text = accessibleText(item(), ownBoard(item(), *m_services.store));
    if (text != accessibleName())
        setAccessibleName(text);
}

// --- Actions ------------------------------------------------------------------------------------------

void ClipboardCardView::handleClick(Qt::KeyboardModifiers modifiers)
{
    ClipboardIslandPresenter &presenter = *m_services.presenter;
    ClipboardPaletteModel &model = presenter.model();
    const QUuid id = item().id();
    switch (clickAction(modifiers, model.multiSelection(), id)) {
    case ClickAction::toggleSelection:
        model.toggleSelection(id);
        if (!presenter.isKeyboardSession())
            presenter.beginKeyboardSession(false);
        return;
    case ClickAction::extendSelection:
        model.extendSelection(id);
        if (!presenter.isKeyboardSession())
            presenter.beginKeyboardSession(false);
        return;
    case ClickAction::pasteSelection:
        presenter.pasteSelection();
        return;
    case ClickAction::paste:
        if (m_onPaste)
            m_onPaste();
        else
            presenter.pasteItem(item());
        return;
    }
}

void ClipboardCardView::flashCopied()
{
    m_copied = true;
    // Each call brings its own reset; none is cancelled, so the first one ends the confirmation.
    while (!m_copiedResets.empty() && !m_copiedResets.front().isActive())
        m_copiedResets.pop_front();
    m_copiedResets.push_back(m_services.scheduler->asyncAfter(copiedDuration, [this] {
        m_copied = false;
        update();
    }));
    update();
}

void ClipboardCardView::showPreview()
{
    ClipboardPaletteModel &model = m_services.presenter->model();
    model.setSelectedID(item().id());
    model.setPreviewID(item().id());
    m_services.presenter->beginKeyboardSession(false);
}

void ClipboardCardView::togglePin()
{
    if (!m_services.store->toggleFavorite(item().id())) {
        if (Workspace *workspace = m_services.store->workspace())
            workspace->beep();
    }
}

void ClipboardCardView::prefetchPreviews()
{
    const ClipboardItem &shown = item();
    if (shown.isConcealed())
        return;
    if (shown.kind() == ClipboardItemKind::url && m_services.links)
        m_services.links->fetchIfNeeded(shown);
    if (m_services.files && shown.filePaths() && shown.filePaths()->size() == 1)
        m_services.files->requestThumbnail(shown.filePaths()->first(),
                                           QSizeF(fileThumbnailPoints, fileThumbnailPoints));
}

bool ClipboardCardView::readFinalForm()
{
    const ClipboardItem &shown = item();
    bool ready = true;
    // The header's icon and tint.
    if (AppIconCache *icons = m_services.icons) {
        if (!icons->icon(shown.sourceBundleID()) && icons->isLookingUp(shown.sourceBundleID()))
            ready = false;
    }
    if (shown.isConcealed())
        return ready;
    switch (contentForm(shown, ownBoard(shown, *m_services.store))) {
    case ContentForm::link:
        if (LinkPreviewStore *links = m_services.links) {
            if (const std::optional<LinkPreview> preview = links->preview(shown)) {
                for (const std::optional<QString> &file : {preview->imageFile, preview->iconFile}) {
                    if (!links->image(file) && links->isReadingImage(file))
                        ready = false;
                }
            }
        }
        break;
    case ContentForm::image:
        if (!m_services.store->thumbnail(shown, imageThumbnailPixels)
            && m_services.store->isMakingThumbnail(shown, imageThumbnailPixels))
            ready = false;
        break;
    default:
        break;
    }
    return ready;
}

IslandMenu *ClipboardCardView::makeContextMenu()
{
    ClipboardItemMenu::Context context;
    context.store = m_services.store;
    context.presenter = m_services.presenter;
    context.share = m_services.share;
    context.startPasteStack = m_services.startPasteStack;
    context.onPaste = m_onPaste ? m_onPaste : std::function<void()>([presenter = m_services.presenter, it = item()] {
        presenter->pasteItem(it);
    });
    context.onCopied = [card = QPointer<ClipboardCardView>(this)] {
        if (card)
            card->flashCopied();
    };
    const QList<ClipboardItemMenu::Entry> entries =
        ClipboardItemMenu::entries(item(), m_services.presenter->model().multiSelection(), context);
    auto *menu = new IslandMenu(m_services.appState, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ClipboardItemMenu::render(entries, *menu);
    return menu;
}

QWidget *ClipboardCardView::previewButton() const
{
    return m_previewButton;
}

QWidget *ClipboardCardView::pinButton() const
{
    return m_pinButton;
}

// --- Events ---------------------------------------------------------------------------------------------

bool ClipboardCardView::insideShape(const QPointF &point) const
{
    return cardShape().contains(point);
}

void ClipboardCardView::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    if (hovering && !m_previewButton) {
        m_previewButton = new CardHoverButton(previewButtonFace(), [this] { showPreview(); }, this);
        m_pinButton = new CardHoverButton(pinButtonFace(item(), ownBoard(item(), *m_services.store)),
                                          [this] { togglePin(); }, this);
        layoutHoverButtons();
    } else if (hovering) {
        m_pinButton->setFace(pinButtonFace(item(), ownBoard(item(), *m_services.store)));
    }
    const qreal target = hovering ? 1 : 0;
    if (!isVisible()) {
        m_hoverAnimation.jumpTo(target);
        applyHover(target);
    } else {
        m_hoverAnimation.start(m_hoverProgress, target, {AnimationCurve::easeOut(std::chrono::milliseconds(120))});
        // The buttons take clicks at once; their fade only follows.
        for (CardHoverButton *button : {m_previewButton, m_pinButton})
            if (button && hovering)
                button->setVisible(true);
    }
    Q_EMIT hoveringChanged(hovering);
}

void ClipboardCardView::applyHover(qreal progress)
{
    m_hoverProgress = progress;
    for (CardHoverButton *button : {m_previewButton, m_pinButton}) {
        if (!button)
            continue;
        button->setFade(progress);
        button->setVisible(progress > 0 || m_hovering);
    }
    update();
}

void ClipboardCardView::layoutHoverButtons()
{
    // Top-trailing, below the header: 48 from the top, 6 from the trailing edge, 4 apart.
    if (m_pinButton)
        m_pinButton->move(int(side - 6 - 24), 48);
    if (m_previewButton)
        m_previewButton->move(int(side - 6 - 24 - 4 - 24), 48);
}

void ClipboardCardView::enterEvent(QEnterEvent *event)
{
    setHovering(insideShape(event->position()));
    QWidget::enterEvent(event);
}

void ClipboardCardView::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ClipboardCardView::mousePressEvent(QMouseEvent *event)
{
    if (!insideShape(event->position())) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressPosition = event->position();
        m_pressInside = true;
    }
    event->accept();
}

void ClipboardCardView::mouseMoveEvent(QMouseEvent *event)
{
    setHovering(insideShape(event->position()));
    if (m_pressPosition && (event->buttons() & Qt::LeftButton)
        && (event->position() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressPosition.reset();
        m_pressInside = false;
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ClipboardCardView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressPosition && event->button() == Qt::LeftButton && insideShape(event->position());
    m_pressPosition.reset();
    m_pressInside = false;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    handleClick(event->modifiers());
}

void ClipboardCardView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!insideShape(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    makeContextMenu()->popup(event->globalPos());
}

void ClipboardCardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        prefetchPreviews();
}

void ClipboardCardView::startDrag()
{
    ClipboardHistoryStore *store = m_services.store;
    const DragPayload payload = dragPayload(item(), store->imagesDirectory());
    if (payload.kind == DragPayload::Kind::none)
        return;   // nothing to drag: no drag, and the item is not marked used
    auto *data = new QMimeData;
    switch (payload.kind) {
    case DragPayload::Kind::url:
        data->setUrls({payload.url});
        data->setText(payload.text);
        break;
    case DragPayload::Kind::file:
        store->fileBookmarks().holdAccess({payload.url.toLocalFile()}, dragFileHold);
        data->setUrls({payload.url});
        break;
    case DragPayload::Kind::image:
        data->setUrls({payload.url});
        break;
    case DragPayload::Kind::text:
        data->setText(payload.text);
        break;
    case DragPayload::Kind::none:
        break;
    }
    const QUuid id = item().id();
    Scheduler *scheduler = m_services.scheduler;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap snapshot = grab();
    drag->setPixmap(snapshot.scaled(snapshot.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setHotSpot(QPoint(snapshot.width() / 4, snapshot.height() / 4));
    setHovering(false);
    drag->exec(Qt::CopyAction);
    // Marked used once the drag is over: the strip reorders on it, which must not move the card
    // while it is being dragged.
    if (payload.marksUsed)
        store->markUsed(id, scheduler->now());
}

// --- Painting -------------------------------------------------------------------------------------------

std::optional<QColor> ClipboardCardView::accent(const std::optional<Pinboard> &board) const
{
    return m_services.icons ? accentColor(item(), board, *m_services.icons)
                            : accentColor(item(), board, std::optional<QColor>());
}

QColor ClipboardCardView::tint(const std::optional<Pinboard> &board) const
{
    return cardBackgroundTint(*accent(board));
}

void ClipboardCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, side, side);
    const QPainterPath &shape = cardShape();

    const std::optional<Pinboard> board = ownBoard(item(), *m_services.store);
    // Background, blended from the plain fill to the hover fill as the hover eases in.
    const QColor &from = IslandPalette::cardFill();
    const QColor &to = IslandPalette::cardFillHover();
    const auto mix = [&](float a, float b) { return a + (b - a) * float(m_hoverProgress); };
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                      mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF())));
    painter.drawPath(shape);

    paintHeader(painter, board);
    const QRectF body(0, headerHeight, side, bodyHeight);
    painter.save();
    painter.setClipRect(body);
    paintContent(painter, body, board);
    painter.restore();
    paintFooter(painter);

    // The border, inside the edge and over the content: white 6 % at 1 point, or the accent at 2.5
    // points when selected (eased between the two as the selection changes).
    const qreal p = m_selectionProgress;
    const QColor plain = white(0.06);
    const QColor accentColour = color(m_accent);
    const QColor border = p <= 0 ? plain
                          : p >= 1
                              ? accentColour
                              : QColor::fromRgbF(plain.redF() + (accentColour.redF() - plain.redF()) * float(p),
                                                 plain.greenF() + (accentColour.greenF() - plain.greenF()) * float(p),
                                                 plain.blueF() + (accentColour.blueF() - plain.blueF()) * float(p),
                                                 plain.alphaF() + (accentColour.alphaF() - plain.alphaF()) * float(p));
    const qreal width = 1 + 1.5 * p;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, width));
    const qreal inset = width / 2;
    painter.drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
}

void ClipboardCardView::paintHeader(QPainter &painter, const std::optional<Pinboard> &board)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint(board));
    painter.drawPath(headerShape());

    const QFont badgeFont = uiFont(12.5, QFont::DemiBold);
    const QFont ageFont = uiFont(10.5, QFont::Medium);
    const qreal badgeHeight = lineHeight(badgeFont);
    const qreal ageHeight = lineHeight(ageFont);
    const qreal top = (headerHeight - badgeHeight - 1 - ageHeight) / 2;
    const qreal left = 10;
    const qreal iconSide = 24;
    const qreal textRight = side - 10 - iconSide - 8;

    const QString badge = badgeText(item(), board);
    const qreal dotRoom = showsBoardDot(board, m_arguments.scopeBoard) ? 5 + 6 : 0;
    const qreal badgeWidth = std::min(QFontMetricsF(badgeFont).horizontalAdvance(badge), textRight - left - dotRoom);
    drawLine(painter, QRectF(left, top, badgeWidth + 1, badgeHeight), badge, badgeFont, Qt::white);
    m_boardDotRect = {};
    if (dotRoom > 0) {
        m_boardDotRect = QRectF(left + badgeWidth + 5, top + badgeHeight / 2 - 3, 6, 6);
        m_boardDotToolTip = boardDotToolTip(*board);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(board->color));
        painter.drawEllipse(m_boardDotRect);
    }
    const QString age = relativeAgeText(item().lastUsedAt(), m_services.scheduler->now());
    drawLine(painter, QRectF(left, top + badgeHeight + 1, textRight - left, ageHeight), age, ageFont,
             AppStyle::colors().secondaryTextOnTint);

    const QRectF icon(side - 10 - iconSide, (headerHeight - iconSide) / 2, iconSide, iconSide);
    if (m_services.icons && m_services.icons->icon(item().sourceBundleID()))
        SourceAppIcon::paint(painter, icon, item().sourceBundleID(), iconSide, *m_services.icons);
    else
        Symbols::draw(painter, icon, headerSymbol(item()), 13, white(0.75));
}

void ClipboardCardView::paintFooter(QPainter &painter)
{
    const QRectF footer(0, side - footerHeight, side, footerHeight);
    const QFont font = uiFont(10.5, QFont::Medium);
    QString text;
    QColor colour;
    if (m_copied) {
        text = u"Copied"_s;
        colour = QColor::fromRgbF(0.188f, 0.82f, 0.345f);   // the system green
    } else {
        FileThumbnailStore *files = m_services.files;
        text = footerText(item(), files ? PageCountLookup([files](const QString &path) { return files->pageCount(path); })
                                        : PageCountLookup());
        colour = IslandPalette::tertiaryText();
    }
    drawLine(painter, footer.adjusted(28, 0, -28, 0), text, font, colour, Qt::AlignCenter);

    if (const std::optional<QString> shortcut =
            shortcutText(m_arguments.shortcutIndex, m_services.presenter->isKeyboardSession())) {
        drawLine(painter, footer.adjusted(0, 0, -9, 0), *shortcut,
                 uiFont(10, QFont::DemiBold, IslandFont::Design::rounded), IslandPalette::tertiaryText(),
                 Qt::AlignRight | Qt::AlignVCenter);
    }
}

void ClipboardCardView::paintContent(QPainter &painter, const QRectF &area, const std::optional<Pinboard> &board)
{
    const ClipboardItem &shown = item();
    const QString text = shown.text().value_or(QString());
    switch (contentForm(shown, board)) {
    case ContentForm::locked:
        LockedContent::paint(painter, area, 54);
        return;
    case ContentForm::titled: {
        const QRectF box = area.adjusted(10, 10, -10, -10);
        const qreal used = drawTextBlock(painter, box, shown.displayTitle(),
                                         {uiFont(13, QFont::DemiBold), Qt::white, 2});
        const auto design = shown.kind() == ClipboardItemKind::code ? IslandFont::Design::monospaced
                                                                    : IslandFont::Design::standard;
        drawTextBlock(painter, box.adjusted(0, used + 5, 0, 0), cardExcerpt(text),
                      {uiFont(11.5, QFont::Normal, design), white(0.62), 0, 1.5});
        return;
    }
    case ContentForm::email: {
        const QString address = emailAddress(shown).value_or(QString());
        const QRectF box = area.adjusted(10, 10, -10, -10);
        EmailAvatar::paint(painter, QRectF(box.left(), box.top(), 40, 40), address, 40);
        const QFont nameFont = uiFont(13, QFont::DemiBold);
        const qreal nameTop = box.top() + 40 + 8;
        drawLine(painter, QRectF(box.left(), nameTop, box.width(), lineHeight(nameFont)), emailDisplayName(address),
                 nameFont, Qt::white);
        drawTextBlock(painter, QRectF(box.left(), nameTop + lineHeight(nameFont) + 2, box.width(), box.bottom()),
                      address, {uiFont(11), white(0.55), 2, 0, Qt::ElideMiddle});
        return;
    }
    case ContentForm::code: {
        const QFont font = uiFont(10.5, QFont::Normal, IslandFont::Design::monospaced);
        const qreal height = lineHeight(font);
        qreal y = area.top() + 10;
        for (const QString &line : codeLines(cardExcerpt(text))) {
            if (y > area.bottom())
                break;
            drawLine(painter, QRectF(area.left() + 10, y, area.width() - 20, height), line.isEmpty() ? u" "_s : line,
                     font, white(0.86));
            y += height + 2.5;
        }
        return;
    }
    case ContentForm::link: {
        LinkPreviewStore *links = m_services.links;
        const std::optional<LinkPreview> preview = links ? links->preview(shown) : std::nullopt;
        const QString host = linkHost(shown).value_or(u"Link"_s);
        const QString title = preview && preview->title ? *preview->title : host;
        const std::optional<QImage> picture = preview && links ? links->image(preview->imageFile) : std::nullopt;
        const std::optional<QImage> icon = preview && links ? links->image(preview->iconFile) : std::nullopt;
        if (picture && !picture->isNull()) {
            const QRectF band(area.left(), area.top(), area.width(), 82);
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
                x += 14 + 6;
            }
            drawTextBlock(painter, QRectF(x, top, area.right() - 10 - x, area.bottom() - top), title,
                          {uiFont(12, QFont::DemiBold), Qt::white, 2});
            return;
        }
        const QRectF box = area.adjusted(10, 10, -10, -10);
        const QRectF tile(box.left(), box.top(), 30, 30);
        QColor tileFill = tint(board);
        tileFill.setAlphaF(tileFill.alphaF() * 0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tileFill);
        painter.drawRoundedRect(tile, 7, 7);
        if (icon && !icon->isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(tile.center().x() - 10, tile.center().y() - 10, 20, 20), *icon);
            painter.restore();
        } else {
            Symbols::draw(painter, tile, u"globe"_s, 15, white(0.9));
        }
        const qreal titleTop = tile.bottom() + 6;
        const qreal used = drawTextBlock(painter, QRectF(box.left(), titleTop, box.width(), box.bottom() - titleTop),
                                         title, {uiFont(13, QFont::DemiBold), Qt::white, 2});
        const bool hasTitle = preview && preview->title;
        const qreal urlTop = titleTop + used + 6;
        drawTextBlock(painter, QRectF(box.left(), urlTop, box.width(), std::max(0.0, area.bottom() - urlTop)), text,
                      {uiFont(11), white(0.55), hasTitle ? 2 : 4});
        return;
    }
    case ContentForm::color: {
        if (const std::optional<QColor> swatch = swatchColor(shown))
            painter.fillRect(area, *swatch);
        const QFont font = uiFont(13, QFont::DemiBold, IslandFont::Design::monospaced);
        drawLine(painter, QRectF(area.left() + 10, area.bottom() - 10 - lineHeight(font), area.width() - 20,
                                 lineHeight(font)),
                 Text::trimmedWhitespaceAndNewlines(text).toUpper(), font, swatchLabelColor(shown));
        return;
    }
    case ContentForm::image: {
        const std::optional<QImage> thumbnail = m_services.store->thumbnail(shown, imageThumbnailPixels);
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
    case ContentForm::file: {
        const QStringList paths = shown.filePaths().value_or(QStringList());
        const std::optional<QImage> thumbnail =
            paths.size() == 1 && m_services.files ? m_services.files->thumbnail(paths.first()) : std::nullopt;
        if (thumbnail && !thumbnail->isNull()) {
            const QFont font = uiFont(11.5, QFont::DemiBold);
            const qreal titleHeight = lineHeight(font);
            const QRectF box = area.adjusted(12, 10, -12, -4);
            const QRectF picture = fitRect(thumbnail->size(), box.adjusted(0, 0, 0, -(titleHeight + 7)));
            // The shadow: black 45 %, 4 points soft, 2 points down.
            painter.save();
            painter.setPen(Qt::NoPen);
            for (int i = 4; i >= 1; --i) {
                painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f / 5));
                painter.drawRoundedRect(picture.translated(0, 2).adjusted(-i, -i, i, i), 3 + i, 3 + i);
            }
            QPainterPath clip;
            clip.addRoundedRect(picture, 3, 3);
            painter.setClipPath(clip, Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(picture, *thumbnail);
            painter.restore();
            drawLine(painter, QRectF(box.left(), box.bottom() - titleHeight, box.width(), titleHeight),
                     shown.displayTitle(), font, white(0.92), Qt::AlignCenter, Qt::ElideMiddle);
            return;
        }
        const QFont font = uiFont(12, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QRectF box = area.adjusted(10, 10, -10, -10);
        const QString title = shown.displayTitle();
        const qreal titleWidth = metrics.horizontalAdvance(title);
        const qreal titleHeight = titleWidth > box.width() ? 2 * metrics.height() : metrics.height();
        const qreal iconSide = paths.isEmpty() ? 0 : 58;
        const qreal total = iconSide + (iconSide > 0 ? 8 : 0) + titleHeight;
        qreal y = box.top() + std::max(0.0, (box.height() - total) / 2);
        if (iconSide > 0) {
            const QRectF iconBox(box.center().x() - 29, y, 58, 58);
            if (const std::optional<QImage> icon = fileIcon(paths.first(), 58 * int(devicePixelRatioF()))) {
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(iconBox, *icon);
                painter.restore();
            } else {
                Symbols::draw(painter, iconBox, u"doc"_s, 40, white(0.8));
            }
            y += 58 + 8;
        }
        drawTextBlock(painter, QRectF(box.left(), y, box.width(), box.bottom() - y), title,
                      {font, white(0.92), 2, 0, Qt::ElideRight, Qt::AlignHCenter});
        return;
    }
    case ContentForm::plain:
        drawTextBlock(painter, area.adjusted(10, 10, -10, -10), cardExcerpt(text),
                      {uiFont(12), white(0.9), 0, 1.5});
        return;
    }
}
