/*
 * Draws one clip as a fixed-size card and turns what the mouse or a screen reader does to it into
 * requests for a host. Painting reads one stored value, which setValue swaps; that call also
 * decides whether hover and selection ease on or start afresh for another item. Animation steps
 * write a progress number and schedule a repaint, and painting blends colours and widths from
 * those numbers. The header's painting also records where the board's dot lies, which the tooltip
 * handling reads later. A request carries the identity of the item held when it is made, so
 * reusing the card does not redirect it.
 */
#include "App/Palette/ClipboardCardView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/EmailAvatar.h"
#include "App/Content/SourceAppIcon.h"
#include "App/Island/AppStyle.h"
#include "App/Island/HostWindowReader.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Palette/CardText.h"
#include "App/Palette/ClipboardCardContent.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace {

using AppStyle::white;

// The part of a widget its ancestors show, on screen: a card stands in the strip's row, which is
// wider than the strip and scrolls under it.
QRect shownFrame(const QWidget *widget)
{
    // Every rectangle is taken in global coordinates, so that they can be intersected. A card 204
    // wide that starts at x = 900 in a strip whose last column is 999 comes out 100 wide.
    QRect frame(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // Once nothing is left, no further ancestor can bring any of it back, so the walk stops there.
    for (const QWidget *up = widget->parentWidget(); up && !frame.isEmpty(); up = up->parentWidget())
        frame &= QRect(up->mapToGlobal(QPoint(0, 0)), up->size());
    return frame;
}

// The accessible form of a card: an item of the strip's list, named by its kind and title, with its
// selected state and the card's actions (paste, preview, pin, delete, its menu). Its frame is the
// part of it the strip shows, and a card the strip does not show at all is off screen, so that a
// screen reader (or a click at the frame's centre) never lands beside the island.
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
        state.selected = card()->value().isSelected;
        // A hidden card already carries the invisible state. Off screen is kept for a card that is
        // visible to Qt but scrolled wholly out of the strip.
        if (!state.invisible && shownFrame(card()).isEmpty())
            state.offscreen = true;
        return state;
    }
    QRect rect() const override
    {
        // A hidden widget still has a geometry, and without this test a screen reader would be
        // given a frame where nothing is drawn.
        if (!card()->isVisible())
            return {};
        return shownFrame(card());
    }
    QStringList actionNames() const override
    {
        QStringList names;
        // The names come in the order of accessibleActions. The pin action's name depends on the
        // item, so the list has to be built anew at each call.
        for (ClipboardCardView::AccessibleAction action : ClipboardCardView::accessibleActions)
            names.append(card()->accessibleActionName(action));
        return names;
    }
    QString localizedActionDescription(const QString &name) const override
    {
        // Qt has its own description for the standard menu action; the other names are already
        // readable text and serve as their own description.
        return name == showMenuAction() ? QAccessibleWidget::localizedActionDescription(name) : name;
    }
    void doAction(const QString &name) override
    {
        // Names are matched against those the card has now. If the item was pinned after the
        // reader fetched "Save to Favorites", that name matches nothing and the call does nothing,
        // rather than unpinning the item.
        for (ClipboardCardView::AccessibleAction action : ClipboardCardView::accessibleActions) {
            if (card()->accessibleActionName(action) == name) {
                card()->runAccessibleAction(action);
                return;
            }
        }
    }

private:
    // The cast holds because the constructor takes nothing but a ClipboardCardView.
    ClipboardCardView *card() const { return static_cast<ClipboardCardView *>(widget()); }
};

QAccessibleInterface *cardAccessibleFactory(const QString &className, QObject *object)
{
    // The name must stay equal to the class name in the card's meta-object: after a rename, cards
    // would fall back to Qt's plain widget interface without any error. Null tells Qt that this
    // factory does not handle the object.
    if (className == QLatin1String("ClipboardCardView") && object && object->isWidgetType())
        return new CardAccessible(static_cast<ClipboardCardView *>(object));
    return nullptr;
}

// The card's outline and its header's (the top corners rounded), built once: the card draws these
// paths instead of clipping to its outline, which would make every later fill go through a mask.
const QPainterPath &cardShape()
{
    // One path can serve every card because all have the same fixed size and the path is in the
    // widget's own coordinates.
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
        // The corner radius of 12 is less than the band's height of 42, so the band cuts the
        // outline where its sides are straight: round corners above, square ones below.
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
        // Going through setFace gives the button its tooltip and accessible name from the start,
        // not only its icon.
        setFace(face);
        hoverPointer(this);
    }

    void setFace(const ClipboardCardView::HoverButtonFace &face)
    {
        // The card passes a face on each new hover and each changed value, mostly the same one;
        // this saves the repaint.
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
        // The comparison is relative, so against 0 only an exact 0 counts as equal. The last step
        // of a fade, down to 0 or up from it, therefore always gets through.
        if (qFuzzyCompare(fade, m_fade))
            return;
        m_fade = fade;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The opacity applies to each of the drawing calls below, so disc, ring and symbol fade in
        // step.
        painter.setOpacity(m_fade);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ring's pen is 1 wide and centred on this circle, so the half-point inset puts its
        // outer edge exactly on the widget's edge instead of cutting it off.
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
        // Only the disc takes clicks, not the square around it: the point (2, 2) is about 14.1
        // from the centre and falls outside the radius of 12.
        return QLineF(QPointF(pos), QPointF(12, 12)).length() <= 12;
    }

private:
    ClipboardCardView::HoverButtonFace m_face;
    qreal m_fade = 1;
};

// --- Pure functions -------------------------------------------------------------------------------------

QString ClipboardCardView::badgeText(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard)
{
    // The tests run from the most particular to the most general, and the first match wins: an
    // e-mail address kept on a prompts board reads "Prompt", not "Email" or "Text".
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
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can still warn when a new kind is added without a badge.
    return u"Text"_s;
}

QString ClipboardCardView::boardDotToolTip(const Pinboard &board)
{
    return u"In "_s + board.name;
}

bool ClipboardCardView::event(QEvent *event)
{
    // The dot is painted and is no widget of its own, so its tooltip is worked out here from the
    // rectangle paintHeader recorded; both are in the card's coordinates.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // A 6-point dot is hard to rest on: a little room around it counts.
        if (!m_boardDotRect.isEmpty() && m_boardDotRect.adjusted(-3, -3, 3, 3).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_boardDotToolTip, this);
            return true;
        }
        QToolTip::hideText();
        // Left unaccepted, the event is offered to the parent widget, which may have a tooltip of
        // its own.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

bool ClipboardCardView::showsBoardDot(const std::optional<Pinboard> &ownBoard,
                                      const std::optional<Pinboard> &scopeBoard)
{
    // For an item on board A, the dot shows in the history and while board B is shown, but not
    // while A itself is: there it would tell nothing new.
    return ownBoard && (!scopeBoard || scopeBoard->id() != ownBoard->id());
}

QString ClipboardCardView::headerSymbol(const ClipboardItem &item)
{
    // The board plays no part here, unlike in badgeText: an address on a prompts board has the
    // badge "Prompt" but still the envelope.
    if (emailAddress(item))
        return u"envelope"_s;
    return systemImage(item.kind());
}

ClipboardCardView::ContentForm ClipboardCardView::contentForm(const ClipboardItem &item,
                                                              const std::optional<Pinboard> &ownBoard)
{
    // This test has to stay first: any later form would be chosen from the content, and a
    // concealed item with a custom title would come out as titled instead of locked.
    if (item.isConcealed())
        return ContentForm::locked;
    const bool textual = item.kind() == ClipboardItemKind::text || item.kind() == ClipboardItemKind::code;
    // A prompts board gives this form to an item of any kind, a custom title only to text and
    // code. An image with a custom title on an ordinary board keeps the image form.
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
    // The test for an empty index comes first because the ones after it read the number. An index
    // of 0 or 10 gives no text, as there is no single digit from 1 to 9 for it.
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
        // Taken from the button's face, so that the spoken name and the tooltip cannot drift
        // apart. It changes when the item is pinned or unpinned.
        return pinButtonFace(item(), m_value.ownBoard).help;
    case AccessibleAction::remove:
        return u"Delete"_s;
    case AccessibleAction::menu:
        return QAccessibleActionInterface::showMenuAction();
    }
    return {};
}

// The action's number is the index into the table below, so a new or moved AccessibleAction needs
// the same change there. With no pointer to go by, the card's centre is sent as the position where
// a menu can open.
void ClipboardCardView::runAccessibleAction(AccessibleAction action)
{
    // What each action asks, in the order of AccessibleAction: "Paste" is a plain click.
    static constexpr Request::Kind asks[] = {Request::Kind::click, Request::Kind::preview, Request::Kind::pin,
                                             Request::Kind::remove, Request::Kind::menu};
    // The request names the item shown now; it is sent once the screen reader's call is over, since
    // what it does may replace or delete this card.
    const Request request{asks[int(action)], item().id(), Qt::NoModifier, mapToGlobal(rect().center()), this};
    // The lambda holds a copy of the request, so a value set in the meantime does not change which
    // item it names. With the card as context, Qt drops the call if the card is destroyed first.
    QMetaObject::invokeMethod(this, [this, request] { Q_EMIT requested(request); }, Qt::QueuedConnection);
}

ClipboardCardView::ClickAction ClipboardCardView::clickAction(Qt::KeyboardModifiers modifiers,
                                                              const QList<QUuid> &multiSelection,
                                                              const QUuid &itemID)
{
    // Ctrl is tested before Shift, so a click with both held toggles the one card and does not
    // extend the selection.
    if (modifiers.testFlag(Qt::ControlModifier))
        return ClickAction::toggleSelection;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return ClickAction::extendSelection;
    // A selection of one is pasted like any single card. A plain click on a card outside a larger
    // selection pastes that card alone and not the selection.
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
    // An item can be pinned while its board is not at hand; the help then reads "Remove from
    // pinboard".
    if (item.isPinned())
        return {u"pin.fill"_s, u"Remove from "_s + (ownBoard ? ownBoard->name : u"pinboard"_s)};
    return {u"pin"_s, u"Save to Favorites"_s};
}

// The forms are tried in turn, and one that fails its checks falls through to the text at the end.
// The result keeps Kind::none if that fails too, so callers must check the kind before starting a
// drag.
ClipboardCardView::DragPayload ClipboardCardView::dragPayload(const ClipboardItem &item,
                                                              const QString &imagesDirectory)
{
    DragPayload payload;
    if (item.kind() == ClipboardItemKind::url && item.text()) {
        const QString trimmed = Text::trimmedWhitespaceAndNewlines(*item.text());
        const QUrl url(trimmed, QUrl::StrictMode);
        // A scheme is asked for because a bare "example.com" parses as a valid URL, namely a
        // relative path. Such an item is dragged as text instead.
        if (!trimmed.isEmpty() && url.isValid() && !url.scheme().isEmpty()) {
            payload.kind = DragPayload::Kind::url;
            payload.url = url;
            payload.text = trimmed;
            return payload;
        }
    }
    // A readable folder passes as well, which suits a copied folder; the image case below
    // therefore adds a check of its own.
    const auto readableFile = [](const QString &path) {
        const QFileInfo info(path);
        return !path.isEmpty() && info.exists() && info.isReadable();
    };
    // Only the first path is looked at: when it is gone, the later ones are not tried and the
    // item's text is used.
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
    // An empty excerpt still gives one empty line, so the list is not empty. Of 20 lines, the
    // first 14 are kept.
    QStringList lines = excerpt.split(u'\n');
    if (lines.size() > 14)
        lines = lines.mid(0, 14);
    return lines;
}

// --- The card -------------------------------------------------------------------------------------------

bool operator==(const ClipboardCardValue &a, const ClipboardCardValue &b)
{
    // Copies of one QImage share a cache key, so this costs no pixel comparison. Two separately
    // loaded images with the same pixels count as different, which costs no more than a needless
    // repaint.
    const auto sameImage = [](const std::optional<QImage> &x, const std::optional<QImage> &y) {
        return x.has_value() == y.has_value() && (!x || x->cacheKey() == y->cacheKey());
    };
    // The header needs only the scope board's identity, to decide on the dot, so renaming that
    // board causes no repaint here. The item's own board is compared whole because its name and
    // colour are shown.
    const auto boardID = [](const std::optional<Pinboard> &board) {
        return board ? std::optional<QUuid>(board->id()) : std::nullopt;
    };
    // Each field that affects the drawing has to be part of this: setValue returns early on equal
    // values, so a field left out could change without the card showing it.
    return a.item == b.item && a.ownBoard == b.ownBoard && boardID(a.scopeBoard) == boardID(b.scopeBoard)
        && a.shortcutIndex == b.shortcutIndex && a.isSelected == b.isSelected
        && a.keyboardSession == b.keyboardSession && a.copied == b.copied && a.reducedMotion == b.reducedMotion
        && a.accent == b.accent && a.tint == b.tint && a.age == b.age && a.footer == b.footer
        && sameImage(a.appIcon, b.appIcon) && a.linkPreview == b.linkPreview
        && sameImage(a.linkPicture, b.linkPicture) && sameImage(a.linkIcon, b.linkIcon)
        && sameImage(a.thumbnail, b.thumbnail);
}

ClipboardCardView::ClipboardCardView(AnimationFrames &frames, const Value &value, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_hoverAnimation(&frames, [this] { applyHover(m_hoverAnimation.value()); })
    , m_selectionAnimation(&frames, [this] {
        m_selectionProgress = m_selectionAnimation.value();
        update();
    })
{
    // Each card calls this, but Qt keeps a given factory only once. It comes before the accessible
    // name is set below, since that may already make Qt ask for the card's interface.
    QAccessible::installFactory(cardAccessibleFactory);
    // The policy reads the flag from the current value when asked, so a later setValue that turns
    // reduced motion on needs no new policy.
    const MotionPolicy motion{[this] { return m_value.reducedMotion; }, {}};
    m_hoverAnimation.setMotionPolicy(motion);
    m_selectionAnimation.setMotionPolicy(motion);
    setFixedSize(int(side), int(side));
    // The corners outside the rounded outline are left unpainted, so Qt has to draw what lies
    // behind the card first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Moves must arrive without a button held: the pointer can cross between a corner and the
    // outline without entering or leaving the widget, and only a move tells.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // A card made for a selected item starts with its full border instead of easing it in.
    m_selectionProgress = value.isSelected ? 1 : 0;
    refreshAccessibility();
}

ClipboardCardView::~ClipboardCardView() = default;

QSize ClipboardCardView::sizeHint() const
{
    return {int(side), int(side)};
}

void ClipboardCardView::setValue(const Value &value)
{
    if (value == m_value)
        return;
    // Compared now, since the stored value is overwritten below.
    const bool otherItem = value.item.id() != m_value.item.id();
    const bool selected = value.isSelected;
    Value next = value;
    next.isSelected = m_value.isSelected;   // setSelected eases from the old border
    m_value = std::move(next);
    if (otherItem) {
        // Another item's card now: nothing of the one before carries over.
        m_pressPosition.reset();
        // The hover flag has to fall first: applyHover keeps the buttons visible while it is set.
        // The jump and applyHover(0) then end the fade that a visible card has just started, so
        // the buttons vanish at once.
        setHovering(false);
        m_hoverAnimation.jumpTo(0);
        applyHover(0);
        // Written directly and not through setSelected, which would ease the border from the
        // previous item's state and announce a change of selection.
        m_value.isSelected = selected;
        m_selectionAnimation.jumpTo(selected ? 1 : 0);
        m_selectionProgress = selected ? 1 : 0;
    } else {
        setSelected(selected);
    }
    // The pointer may be resting on the card while its item is pinned or its board renamed. This
    // must follow the new value's storing, as the face is worked out from it.
    if (m_pinButton)
        m_pinButton->setFace(pinButtonFace(item(), m_value.ownBoard));
    refreshAccessibility();
    update();
}

void ClipboardCardView::setSelected(bool selected)
{
    if (selected == m_value.isSelected)
        return;
    m_value.isSelected = selected;
    const qreal target = selected ? 1 : 0;
    // Nobody sees a hidden card ease, so it goes straight to the end. The progress is written
    // along with the jump so that the next paint already has the final border.
    if (!isVisible()) {
        m_selectionAnimation.jumpTo(target);
        m_selectionProgress = target;
    } else {
        // Starting from the present progress keeps a quick reversal smooth: a card deselected at
        // 0.4 eases back from 0.4 instead of flashing to the full border.
        m_selectionAnimation.start(m_selectionProgress, target, {AnimationCurve::easeOut(std::chrono::milliseconds(150))});
    }
    if (QAccessible::isActive()) {
        // These flags say which state changed, not its new value. A listener reads that from
        // CardAccessible::state, so the stored flag has to be updated before the event is sent.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void ClipboardCardView::refreshAccessibility()
{
    const QString text = accessibleText(item(), m_value.ownBoard);
    // A new age or selection leaves the text as it was, and then no change of name is announced.
    if (text != accessibleName())
        setAccessibleName(text);
}

// The signal can run the host's code before this returns, and that code may give the card another
// value. The callers in this class therefore finish their own changes first and touch nothing of
// the card afterwards.
void ClipboardCardView::ask(Request::Kind kind, Qt::KeyboardModifiers modifiers, QPoint globalPosition)
{
    Q_EMIT requested(Request{kind, item().id(), modifiers, globalPosition, this});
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
    // The point (1, 1) is about 15.6 from the centre of its corner's arc at (12, 12), more than
    // the radius of 12, so it lies outside; (4, 4), at about 11.3, is inside.
    return cardShape().contains(point);
}

void ClipboardCardView::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    // The two buttons are made together, so testing one covers both. They are placed once, as the
    // card's size does not change.
    if (hovering && !m_previewButton) {
        m_previewButton = new CardHoverButton(previewButtonFace(), [this] { ask(Request::Kind::preview); }, this);
        m_pinButton = new CardHoverButton(pinButtonFace(item(), m_value.ownBoard),
                                          [this] { ask(Request::Kind::pin); }, this);
        layoutHoverButtons();
    } else if (hovering) {
        // The item may have been pinned or moved to another board since the last hover.
        m_pinButton->setFace(pinButtonFace(item(), m_value.ownBoard));
    }
    const qreal target = hovering ? 1 : 0;
    if (!isVisible()) {
        m_hoverAnimation.jumpTo(target);
        applyHover(target);
    } else {
        // On leaving, the buttons are not hidden here: they stay while the fade runs, and
        // applyHover hides them when it reaches 0.
        m_hoverAnimation.start(m_hoverProgress, target, {AnimationCurve::easeOut(std::chrono::milliseconds(120))});
        // The buttons take clicks at once; their fade only follows.
        for (CardHoverButton *button : {m_previewButton, m_pinButton})
            if (button && hovering)
                button->setVisible(true);
    }
}

void ClipboardCardView::applyHover(qreal progress)
{
    m_hoverProgress = progress;
    for (CardHoverButton *button : {m_previewButton, m_pinButton}) {
        if (!button)
            continue;
        button->setFade(progress);
        // The hover flag matters at the very start, when the progress may still be 0: without it,
        // the first step would hide buttons that setHovering has just shown.
        button->setVisible(progress > 0 || m_hovering);
    }
    update();
}

void ClipboardCardView::layoutHoverButtons()
{
    // Top-trailing, below the header: 48 from the top, 6 from the trailing edge, 4 apart.
    if (m_pinButton)
        m_pinButton->move(int(side - 6 - 24), 48);
    // In numbers, the pin button starts at x = 204 - 6 - 24 = 174 and this one at 174 - 4 - 24 =
    // 146. The 48 from the top leaves 6 below the header's 42.
    if (m_previewButton)
        m_previewButton->move(int(side - 6 - 24 - 4 - 24), 48);
}

void ClipboardCardView::enterEvent(QEnterEvent *event)
{
    // Entering by way of a cut-off corner is no hover yet; mouseMoveEvent turns it on once the
    // pointer is inside the outline.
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
        // Ignored, the press goes on to the parent, as if the corner were not part of the card.
        event->ignore();
        return;
    }
    // Only a left press can become a click or a drag. Other buttons are accepted without being
    // recorded.
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->position();
    event->accept();
}

void ClipboardCardView::mouseMoveEvent(QMouseEvent *event)
{
    setHovering(insideShape(event->position()));
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 4
    // down is enough.
    if (m_pressPosition && (event->buttons() & Qt::LeftButton)
        && (event->position() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Forgetting the press before asking means that further moves start no second drag and the
        // release does not count as a click.
        m_pressPosition.reset();
        setHovering(false);
        ask(Request::Kind::drag);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ClipboardCardView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs its press and its release inside the outline, with no drag between them.
    // Sliding off the card before letting go cancels it.
    const bool click = m_pressPosition && event->button() == Qt::LeftButton && insideShape(event->position());
    m_pressPosition.reset();
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The modifiers are those held at the release, so Ctrl pressed after the button went down
    // still counts.
    ask(Request::Kind::click, event->modifiers());
}

void ClipboardCardView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!insideShape(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    // The global position goes along so that the menu can open at the pointer.
    ask(Request::Kind::menu, {}, event->globalPos());
}

// --- Painting -------------------------------------------------------------------------------------------

void ClipboardCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, side, side);
    const QPainterPath &shape = cardShape();

    // Background, blended from the plain fill to the hover fill as the hover eases in.
    const QColor &from = IslandPalette::cardFill();
    const QColor &to = IslandPalette::cardFillHover();
    // At a progress of 0.5 each channel is halfway between the two fills. Alpha is blended too, so
    // the fills may differ in how much shows through.
    const auto mix = [&](float a, float b) { return a + (b - a) * float(m_hoverProgress); };
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                      mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF())));
    painter.drawPath(shape);

    paintHeader(painter);
    const QRectF body(0, headerHeight, side, bodyHeight);
    painter.save();
    // Content that overruns its area is cut at y = 42 and y = 180 instead of running into the
    // header or footer. The clip is undone before the footer is painted, which would otherwise be
    // cut away.
    painter.setClipRect(body);
    ClipboardCardContent::paint(painter, body, m_value, devicePixelRatioF());
    painter.restore();
    paintFooter(painter);

    // The border, inside the edge and over the content: white 6 % at 1 point, or the accent at 2.5
    // points when selected (eased between the two as the selection changes).
    const qreal p = m_selectionProgress;
    const QColor plain = white(0.06);
    const QColor accentColour = color(m_value.accent);
    // At both ends the exact colour is used, and only the steps between are computed.
    const QColor border = p <= 0 ? plain
                          : p >= 1
                              ? accentColour
                              : QColor::fromRgbF(plain.redF() + (accentColour.redF() - plain.redF()) * float(p),
                                                 plain.greenF() + (accentColour.greenF() - plain.greenF()) * float(p),
                                                 plain.blueF() + (accentColour.blueF() - plain.blueF()) * float(p),
                                                 plain.alphaF() + (accentColour.alphaF() - plain.alphaF()) * float(p));
    // The width grows with the same progress as the colour: 1 at rest, 1.75 halfway, 2.5 when
    // selected.
    const qreal width = 1 + 1.5 * p;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, width));
    // A pen straddles its path, so moving in by half the width keeps the whole stroke on the card.
    // At 2.5 the inset is 1.25 and the radius 10.75, which puts the stroke's outer edge back on
    // the card's radius of 12.
    const qreal inset = width / 2;
    painter.drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
}

void ClipboardCardView::paintHeader(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_value.tint);
    painter.drawPath(headerShape());

    const QFont badgeFont = IslandFont::system(12.5, QFont::DemiBold);
    const QFont ageFont = IslandFont::system(10.5, QFont::Medium);
    const qreal badgeHeight = CardText::lineHeight(badgeFont);
    const qreal ageHeight = CardText::lineHeight(ageFont);
    // Centres the two lines and the 1-point gap between them: line heights of 15 and 13 would give
    // (42 - 15 - 1 - 13) / 2 = 6.5.
    const qreal top = (headerHeight - badgeHeight - 1 - ageHeight) / 2;
    const qreal left = 10;
    const qreal iconSide = 24;
    // The text ends at 204 - 10 - 24 - 8 = 162, which keeps 8 free before the icon.
    const qreal textRight = side - 10 - iconSide - 8;

    const std::optional<Pinboard> &board = m_value.ownBoard;
    const QString badge = badgeText(item(), board);
    // Room for the dot is a gap of 5 and its diameter of 6.
    const qreal dotRoom = showsBoardDot(board, m_value.scopeBoard) ? 5 + 6 : 0;
    // The dot's room is taken off the limit, so a long badge is held to 141 instead of 152 and
    // cannot push the dot into the icon.
    const qreal badgeWidth = std::min(QFontMetricsF(badgeFont).horizontalAdvance(badge), textRight - left - dotRoom);
    CardText::drawLine(painter, QRectF(left, top, badgeWidth + 1, badgeHeight), badge, badgeFont, Qt::white);
    // Cleared at each paint, so that a card which no longer has a dot does not keep a tooltip at
    // the old place.
    m_boardDotRect = {};
    // Room is set aside only when showsBoardDot found a board, which is why the board can be
    // dereferenced here.
    if (dotRoom > 0) {
        m_boardDotRect = QRectF(left + badgeWidth + 5, top + badgeHeight / 2 - 3, 6, 6);
        m_boardDotToolTip = boardDotToolTip(*board);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(board->color));
        painter.drawEllipse(m_boardDotRect);
    }
        CardText::drawLine(painter, QRectF(left, top + badgeHeight + 1, textRight - left, ageHeight), m_value.age, ageFont,
             AppStyle::colors().secondaryTextOnTint);

    const QRectF icon(side - 10 - iconSide, (headerHeight - iconSide) / 2, iconSide, iconSide);
    if (m_value.appIcon)
        SourceAppIcon::paint(painter, icon, m_value.appIcon, iconSide);
    else
        Symbols::draw(painter, icon, headerSymbol(item()), 13, white(0.75));
}

void ClipboardCardView::paintFooter(QPainter &painter)
{
    const QRectF footer(0, side - footerHeight, side, footerHeight);
    const QFont font = IslandFont::system(10.5, QFont::Medium);
    QString text;
    QColor colour;
    // The confirmation takes the place of the footer text for as long as the value says so; the
    // card runs no timer for it.
    if (m_value.copied) {
        text = u"Copied"_s;
        colour = QColor::fromRgbF(0.188f, 0.82f, 0.345f);   // the system green
    } else {
        text = m_value.footer;
        colour = IslandPalette::tertiaryText();
    }
    // The margins are equal on both sides, so the text stays centred on the card whether or not
    // the shortcut is drawn at the right.
    CardText::drawLine(painter, footer.adjusted(28, 0, -28, 0), text, font, colour, Qt::AlignCenter);

    // Drawn whatever the middle text is, so the shortcut stays in place while "Copied" shows.
    if (const std::optional<QString> shortcut =
            shortcutText(m_value.shortcutIndex, m_value.keyboardSession)) {
        CardText::drawLine(painter, footer.adjusted(0, 0, -9, 0), *shortcut,
                 IslandFont::system(10, QFont::DemiBold, IslandFont::Design::rounded), IslandPalette::tertiaryText(),
                 Qt::AlignRight | Qt::AlignVCenter);
    }
}
