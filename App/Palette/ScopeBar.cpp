/*
 * Shows the clipboard history and the pinboards as a scrolling strip of chips, and lets a board be
 * named in place. Store and model signals lead to a rebuild, which asks the pure rules for the
 * row's elements and matches them to the widgets already there. Clicks and committed names go to
 * the model or the presenter, and the signal that comes back changes the row. Scrolling reckons
 * with the widths the chips will settle at, not those they have in mid-animation, so it has to
 * come after the rebuild.
 */
#include "App/Palette/ScopeBar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Island/AppStyle.h"
#include "App/Island/IslandFont.h"
#include "App/Island/IslandMenu.h"
#include "App/Island/Symbols.h"
#include "App/Platform/Logging.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Island/AppState.h"
#include "App/Shell/IslandAccent.h"
#include "App/Island/IslandAnimation.h"
#include "Kit/Support/Text.h"

using namespace Qt::StringLiterals;

namespace {

// The layout is set up with the spacing and padding, and settledSpan and scrollTo add them up
// again by hand. A gap added in one place alone would make the bar scroll beside its target.
constexpr qreal rowSpacing = 4;
constexpr qreal rowPadding = 2;
constexpr qreal nameFieldWidth = 120;

void installScopeBarAccessible();

// The row the chips sit in: a list of tabs to a screen reader, each chip one page of the palette.
class ScopeChipRow final : public QWidget
{
public:
    ScopeChipRow()
    {
        // Before anything asks for the row's interface (a name change may), which is then kept.
        installScopeBarAccessible();
        setAccessibleName(u"Pinboards"_s);
    }
};

// A chip is a tab of the row ("Clipboard" and each board; selected while the palette shows it) or,
// for "New pinboard", a button. Its actions are a click's and, for a board, the right click's menu.
class ScopeChipAccessible final : public QAccessibleWidget
{
public:
    explicit ScopeChipAccessible(ScopeChip *chip)
        : QAccessibleWidget(chip, QAccessible::PageTab)
    {
    }
    QAccessible::Role role() const override
    {
        // The closing chip is the one with an empty identity. The role is worked out from the
        // current element, not from the PageTab handed to the base class.
        return chip()->element().identity.isEmpty() ? QAccessible::Button : QAccessible::PageTab;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return chip()->element().title;
        // The base class would fall back to the tooltip, which is the title again, and a screen
        // reader would say it twice.
        if (kind == QAccessible::Description)
            return {};
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The palette's key focus is a flag on the chip, not Qt's widget focus, so the base state
        // doesn't know of it.
        state.focused = state.focused || chip()->isKeyFocusShown();
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = chip()->element().isSelected;
        }
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (chip()->element().boardID)
            names.append(showMenuAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        // On the main loop, as a click's signal would be handled: a new scope rebuilds the row.
        QPointer<ScopeChip> target(chip());
        if (name == pressAction()) {
            QMetaObject::invokeMethod(
                target.data(),
                [target] {
                    if (target)
                        Q_EMIT target->clicked();
                },
                Qt::QueuedConnection);
        } else if (name == showMenuAction() && chip()->element().boardID) {
            // There is no pointer position to open the menu at, so the chip's centre stands in for
            // it.
            QMetaObject::invokeMethod(target.data(), [target] {
                if (target)
                    Q_EMIT target->contextMenuRequested(target->mapToGlobal(target->rect().center()));
            }, Qt::QueuedConnection);
        }
    }

private:
    ScopeChip *chip() const { return static_cast<ScopeChip *>(widget()); }
};

// Qt asks with the class name from the meta-object. ScopeChipRow declares no Q_OBJECT and
// therefore arrives as "QWidget", where the dynamic_cast tells it from other plain widgets. Null
// leaves the object to the other factories.
QAccessibleInterface *scopeBarAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("ScopeChip") && object && object->isWidgetType())
        return new ScopeChipAccessible(static_cast<ScopeChip *>(object));
    if (className == QLatin1String("QWidget") && dynamic_cast<ScopeChipRow *>(object))
        return new QAccessibleWidget(static_cast<ScopeChipRow *>(object), QAccessible::PageTabList);
    return nullptr;
}

// Called from the constructor of the row and of each chip; Qt keeps a factory once, however often
// it is installed.
void installScopeBarAccessible()
{
    QAccessible::installFactory(scopeBarAccessible);
}

// The text of a UUID can't equal "history" or "pinboard-naming", so boards and the fixed elements
// share one set of identities without clashes.
QString boardIdentity(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

QString capitalized(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

} // namespace

// --- Pure rules ------------------------------------------------------------------------------------

QString scopeIdentity(const ClipboardScope &scope)
{
    // The result has to be the same text that scopeRow gives the element, or settledSpan won't
    // find it. A scope that isn't the history must carry a board id, as it is dereferenced
    // unchecked.
    return scope.isHistory() ? u"history"_s : boardIdentity(*scope.pinboardID());
}

QString namingIdentity(const PinboardNaming &naming)
{
    // A rename uses the board's own identity because the field takes the place of that board's
    // chip; a new board has no id yet and gets a fixed word.
    return naming.kind() == PinboardNaming::Kind::newBoard ? u"pinboard-naming"_s : boardIdentity(naming.boardID());
}

// The order is history, the boards as given, then one closing element. With boards A and B, scope
// B and no naming, the row is Clipboard, A, B (selected), New pinboard. An empty board list still
// gives two elements.
QList<ScopeRowElement> scopeRow(const QList<Pinboard> &boards, const ClipboardScope &scope,
                                const std::optional<PinboardNaming> &naming)
{
    QList<ScopeRowElement> row;
    ScopeRowElement history;
    history.identity = u"history"_s;
    history.title = u"Clipboard"_s;
    history.icon = u"clock"_s;
    history.isSelected = scope.isHistory();
    row.append(history);

    for (const Pinboard &board : boards) {
        ScopeRowElement element;
        element.identity = boardIdentity(board.id());
        element.color = board.color;
        element.boardID = board.id();
        // The field keeps the board's place, colour and identity, but it isn't marked as selected
        // even when the palette shows that board.
        if (naming && *naming == PinboardNaming::rename(board.id())) {
            element.kind = ScopeRowElement::Kind::nameField;
            element.initial = board.name;
        } else {
            element.title = board.name;
            element.isSelected = scope == ClipboardScope::pinboard(board.id());
        }
        row.append(element);
    }

    ScopeRowElement last;
    // While a new board is being named, the field replaces the "New pinboard" chip. That chip
    // leaves its identity empty, and this is how the click handler, the accessible role and
    // newPinboardChip recognise it.
    if (naming && naming->kind() == PinboardNaming::Kind::newBoard) {
        last.kind = ScopeRowElement::Kind::nameField;
        last.identity = u"pinboard-naming"_s;
        QList<PinboardColor> used;
        for (const Pinboard &board : boards)
            used.append(board.color);
        // Tints the field's dot; on commit the field hands over its text and no colour.
        last.color = suggestedPinboardColor(used);
    } else {
        last.title = u"New pinboard"_s;
        last.icon = u"plus"_s;
    }
    row.append(last);
    return row;
}

// Selection wins over hovering: a selected chip looks the same under the pointer. Otherwise the
// white text goes from 62 % (alpha 158) to 90 % and the fill from nothing to 8 % (alpha 20).
ScopeChipLook scopeChipLook(bool selected, bool hovering, bool showsTitle)
{
    ScopeChipLook look;
    look.showsTitle = selected || showsTitle;
    if (selected) {
        look.foreground = Qt::white;
        look.background = IslandPalette::strongFill();
    } else {
        look.foreground = QColor(255, 255, 255, qRound(255 * (hovering ? 0.9 : 0.62)));
        look.background = hovering ? QColor(255, 255, 255, qRound(255 * 0.08)) : QColor(Qt::transparent);
    }
    return look;
}

namespace ScopeChipMetrics {
// Without its title a chip has one fixed width, whatever its mark or title. With it, the mark's
// width depends on whether it is a dot or a symbol.
qreal width(bool showsTitle, bool hasDot, qreal titleWidth)
{
    if (!showsTitle)
        return compactWidth;
    return padding + (hasDot ? dotSize : iconWidth) + spacing + titleWidth + padding;
}
} // namespace ScopeChipMetrics

// For "Work" with 3 copies and 2 written items: Delete “Work” (copies return to Clipboard; 2
// written items are deleted for good). With neither, the brackets are left out. The name is joined
// with + and doesn't pass through arg, so a "%1" in a name stays as typed.
QString deletePinboardTitle(const QString &name, int copies, int writtenItems)
{
    QString title = u"Delete “"_s + name + u"”"_s;
    QStringList parts;
    if (copies > 0)
        parts.append(u"copies return to Clipboard"_s);
    if (writtenItems == 1)
        parts.append(u"1 written item is deleted for good"_s);
    else if (writtenItems > 1)
        parts.append(u"%1 written items are deleted for good"_s.arg(writtenItems));
    if (!parts.isEmpty())
        title += u" ("_s + parts.join(u"; "_s) + u")"_s;
    return title;
}

// The actions hold the board by id, so they don't depend on the `board` reference after the
// return. The store and the presenter are captured by reference and must outlive whatever menu is
// made from the entries.
QList<PaletteMenuEntry> pinboardMenuEntries(const Pinboard &board, ClipboardHistoryStore &store,
                                            ClipboardIslandPresenter &presenter)
{
    const QUuid id = board.id();
    QList<PaletteMenuEntry> entries;
    entries.append(PaletteMenuEntry::item(u"Rename…"_s, [&presenter, id] {
        presenter.startNamingPinboard(PinboardNaming::rename(id));
    }));
    QList<PaletteMenuEntry> colors;
    for (PinboardColor color : allPinboardColors()) {
        // No name is passed along, just the colour.
        PaletteMenuEntry entry = PaletteMenuEntry::item(capitalized(rawValue(color)), [&store, id, color] {
            store.updatePinboard(id, std::nullopt, color);
        });
        entry.dot = color;
        colors.append(entry);
    }
    entries.append(PaletteMenuEntry::submenu(u"Color"_s, colors));
    entries.append(PaletteMenuEntry::separator());

    const QList<Pinboard> boards = store.pinboards();
    // Whether a move is possible is fixed when the menu is built. Of A, B and C, A can't go left,
    // C can't go right and B can do both; a lone board is first and last at once, so both entries
    // are disabled.
    const bool first = !boards.isEmpty() && boards.first().id() == id;
    const bool last = !boards.isEmpty() && boards.last().id() == id;
    PaletteMenuEntry left = PaletteMenuEntry::item(u"Move Left"_s, [&store, id] { store.movePinboard(id, -1); });
    left.enabled = !first;
    entries.append(left);
    PaletteMenuEntry right = PaletteMenuEntry::item(u"Move Right"_s, [&store, id] { store.movePinboard(id, 1); });
    right.enabled = !last;
    entries.append(right);

    // The prompts board gets no delete entry at all.
    if (id != Pinboard::promptsID()) {
        int copies = 0;
        int written = 0;
        const QList<ClipboardItem> items = store.pinboardItems(id);
        // The conditional picks the counter itself, not its value, so the increment lands in
        // `written` or in `copies`.
        for (const ClipboardItem &item : items)
            ++(item.isManual() ? written : copies);
        PaletteMenuEntry confirm = PaletteMenuEntry::item(deletePinboardTitle(board.name, copies, written),
                                                          [&store, id] { store.deletePinboard(id); });
        confirm.destructive = true;
        entries.append(PaletteMenuEntry::separator());
        // The submenu is the confirmation: deleting takes opening it and then choosing its one
        // entry, whose title says what happens to the items.
        entries.append(PaletteMenuEntry::submenu(u"Delete Pinboard"_s, {confirm}));
    }
    return entries;
}

// Decides what leaving the field means. "Work" is committed whether or not the window still has
// the keyboard. A name of blanks alone cancels if the window has it, since the user then went
// elsewhere in the palette, and keeps naming open if the whole window lost it. A field that was
// never focused, or whose naming is already closed, does nothing.
NameFieldFocusLoss nameFieldFocusLoss(bool hadFocus, bool namingOpen, const QString &name, bool windowIsKey)
{
    if (!hadFocus || !namingOpen)
        return NameFieldFocusLoss::nothing;
    if (!Text::trimmedWhitespaceAndNewlines(name).isEmpty())
        return NameFieldFocusLoss::commit;
    return windowIsKey ? NameFieldFocusLoss::cancel : NameFieldFocusLoss::nothing;
}

// --- Chip ------------------------------------------------------------------------------------------

ScopeChip::ScopeChip(const ScopeRowElement &element, AnimationFrames &frames, MotionPolicy motion, QWidget *parent)
    : QWidget(parent)
    , m_element(element)
    , m_progress(element.isSelected ? 1 : 0)
    , m_animation(&frames)
{
    installScopeBarAccessible();
    m_animation.setMotionPolicy(std::move(motion));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTip(element.title);
    // Has to come before the width is set, because titleWidth measures with the widget's font.
    setFont(IslandFont::system(12, QFont::DemiBold));
    setFixedHeight(int(ScopeChipMetrics::height));
    setFixedWidth(qRound(targetWidth()));
}

qreal ScopeChip::titleWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(m_element.title);
}

// The width the chip will have at rest. During the spring it differs from width(), and the bar
// scrolls by this one.
qreal ScopeChip::targetWidth() const
{
    return ScopeChipMetrics::width(m_element.isSelected, m_element.color.has_value(), titleWidth());
}

QSize ScopeChip::sizeHint() const
{
    // The current width, so the layout follows the chip as it grows or shrinks.
    return QSize(width(), int(ScopeChipMetrics::height));
}

void ScopeChip::setElement(const ScopeRowElement &element, bool animated)
{
    // Both comparisons need the old element and so come before it is overwritten. The
    // accessibility events come after, so that a screen reader asking back gets the new title and
    // state.
    const bool selectionChanged = element.isSelected != m_element.isSelected;
    const bool renamed = element.title != m_element.title;
    m_element = element;
    setToolTip(element.title);
    if (QAccessible::isActive()) {
        if (renamed) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        if (selectionChanged) {
            QAccessible::State changed;
            // In this event a set bit means "this has changed", not "this is now on"; it is set
            // for a deselected chip too.
            changed.selected = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    const qreal target = element.isSelected ? 1 : 0;
    // With the selection unchanged the chip goes straight to its resting width, which is also how
    // a new title gets the room it needs.
    if (!selectionChanged || !animated) {
        m_animation.jumpTo(target);
        setProgress(target);
        return;
    }
    m_animation.setCallbacks([this] { setProgress(m_animation.value()); });
    // Starts from the progress reached so far, so a chip deselected while still opening turns
    // round where it is instead of jumping.
    m_animation.start(m_progress, target, {AnimationCurve::of(IslandAnimation::spring(0.3, 0.82, 0))});
}

// Progress 0 is the compact chip and 1 the full one, with the width in a straight line between.
// Were these 30 and 100 wide, 0.5 would give 65 and an overshoot to 1.1 would give 107. Values
// below 0 fall under the compact width, and the lower bound of 1 keeps the widget from vanishing.
void ScopeChip::setProgress(qreal progress)
{
    m_progress = progress;
    const qreal full = ScopeChipMetrics::width(true, m_element.color.has_value(), titleWidth());
    const qreal width = ScopeChipMetrics::compactWidth + (full - ScopeChipMetrics::compactWidth) * progress;
    setFixedWidth(std::max(1, qRound(width)));
    QWidget::update();
}

void ScopeChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ScopeChipLook chipLook = scopeChipLook(m_element.isSelected, m_hovering, false);
    const QRectF box(rect());
    if (chipLook.background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(chipLook.background);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    // The symbol or dot sits centred while the chip is compact and moves to the padding as the
    // title comes in.
    const qreal progress = std::clamp(m_progress, 0.0, 1.2);
    const qreal markWidth = m_element.color ? ScopeChipMetrics::dotSize : ScopeChipMetrics::iconWidth;
    const qreal compactX = (ScopeChipMetrics::compactWidth - markWidth) / 2;
    // The mark stops at the padding once progress reaches 1: an overshoot widens the chip but
    // doesn't push the mark further.
    const qreal markX = compactX + (ScopeChipMetrics::padding - compactX) * std::min(progress, 1.0);
    const QRectF mark(markX, 0, markWidth, box.height());
    if (m_element.color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(*m_element.color));
        const qreal d = ScopeChipMetrics::dotSize;
        painter.drawEllipse(QRectF(mark.center().x() - d / 2, mark.center().y() - d / 2, d, d));
    } else if (!m_element.icon.isEmpty()) {
        Symbols::draw(painter, mark, m_element.icon, 11, chipLook.foreground);
    }
    if (m_progress > 0.01) {
        // The title fades in while sliding from the leading edge.
        painter.setOpacity(std::clamp(m_progress, 0.0, 1.0));
        // The title starts 8 points left of its place; at progress 0.5 it is 4 points short of it
        // and half opaque. The clip keeps it inside a chip that isn't yet wide enough for it.
        const qreal titleX = mark.right() + ScopeChipMetrics::spacing - (1 - std::min(progress, 1.0)) * 8;
        painter.setPen(chipLook.foreground);
        painter.setFont(font());
        painter.setClipRect(box);
        painter.drawText(QRectF(titleX, 0, box.width() - titleX, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         m_element.title);
    }
    if (m_keyFocusShown) {
        // The title may have left a lower opacity and a clip on the painter, which would otherwise
        // apply to the ring.
        painter.setOpacity(1);
        painter.setClipping(false);
        AppStyle::paintFocusRing(painter, box, box.height() / 2);
    }
}

void ScopeChip::setKeyFocusShown(bool shown)
{
    if (m_keyFocusShown == shown)
        return;
    m_keyFocusShown = shown;
    QWidget::update();
}

void ScopeChip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    QWidget::update();
}

void ScopeChip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    QWidget::update();
}

void ScopeChip::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored and so go on to the parent; the right click's menu comes through
    // contextMenuEvent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ScopeChip::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must be inside the chip, so dragging off it before letting go takes the click
    // back.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void ScopeChip::contextMenuEvent(QContextMenuEvent *event)
{
    Q_EMIT contextMenuRequested(event->globalPos());
}

// --- Name field ------------------------------------------------------------------------------------

PinboardNameField::PinboardNameField(const QString &initial, PinboardColor color,
                                     ClipboardIslandPresenter &presenter, const AppSettings &settings,
                                     Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_model(presenter.model())
    , m_scheduler(scheduler)
    , m_initial(initial)
    , m_color(color)
{
    followIslandAccent(settings, this, [this](IslandAccent accent) {
        m_accent = accent;
        update();
    });
    setFixedHeight(int(ScopeChipMetrics::height));
    // Padding, the dot (8), a gap (6), the text field and padding again. The field's geometry
    // below and the dot in paintEvent use the same 8 and 6, so they have to change together.
    setFixedWidth(int(ScopeChipMetrics::padding + 8 + 6 + nameFieldWidth + ScopeChipMetrics::padding));
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"pinboardNameField"_s);
    m_field->setFrame(false);
    m_field->setFont(IslandFont::system(12, QFont::DemiBold));
    m_field->setPlaceholderText(u"Pinboard name"_s);
    m_field->setAccessibleName(u"Pinboard name"_s);
    QPalette colors = m_field->palette();
    colors.setColor(QPalette::Text, Qt::white);
    colors.setColor(QPalette::PlaceholderText, IslandPalette::tertiaryText());
    colors.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(colors);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; }"_s);
    m_field->setGeometry(int(ScopeChipMetrics::padding + 8 + 6), 0, int(nameFieldWidth), height());
    // The line edit gets the focus events, not this widget, so they are watched from outside.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_model.commitPinboardName(m_field->text()); });
}

PinboardNameField::~PinboardNameField()
{
    // No focus change of the field's own end reaches this half-destroyed field.
    disconnect(m_focusObjectConnection);
    m_field->removeEventFilter(this);
}

QString PinboardNameField::name() const
{
    return m_field->text();
}

QSize PinboardNameField::sizeHint() const
{
    return size();
}

void PinboardNameField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 wide outline falls outside the path it follows; the inset of 0.75 keeps it
    // within the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(Qt::NoPen);
    painter.setBrush(IslandPalette::mediumFill());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor accent = ::color(m_accent);
    accent.setAlphaF(0.9);
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(::color(m_color));
    painter.drawEllipse(QRectF(ScopeChipMetrics::padding, height() / 2.0 - 4, 8, 8));
}

// Each showing starts afresh with the initial name and no focus seen. A rebuild that keeps a
// visible field calls show() on it again, which sends no show event, so the text typed so far
// stays.
void PinboardNameField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setText(m_initial);
    m_hadFocus = false;
    watchWindow();
    m_attempts.clear();
    QPointer<PinboardNameField> self(this);
    // The window may get the keyboard some time after the field appears, so focus is tried four
    // times within 900 ms. Once one try succeeds, the later ones return at the hadFocus check. The
    // QPointer covers a field deleted in the meantime.
    for (int delay : {80, 250, 500, 900}) {
        m_attempts.push_back(m_scheduler.asyncAfter(std::chrono::milliseconds(delay), [self] {
            if (self)
                self->attemptFocus();
        }));
    }
}

void PinboardNameField::attemptFocus()
{
    // A field that had the focus and lost it doesn't take it back, and a window without the
    // keyboard is left for the next attempt.
    if (m_hadFocus || !m_model.pinboardNaming() || !m_presenter.hasKeyboard(window()))
        return;
    m_field->setFocus(Qt::OtherFocusReason);
    // The native window may not have existed when the field was shown, so the handle is looked up
    // again. The direct syncFocus then records the focus without waiting for the queued one.
    watchWindow();
    syncFocus();
}

// The handle is null until the native window exists and changes if the field lands in another
// window. It can be called repeatedly: the same handle returns early, and a new one first drops
// the old connection.
void PinboardNameField::watchWindow()
{
    QWindow *handle = window()->windowHandle();
    if (handle == m_watchedWindow)
        return;
    disconnect(m_focusObjectConnection);
    m_watchedWindow = handle;
    if (handle)
        m_focusObjectConnection = connect(handle, &QWindow::focusObjectChanged, this, &PinboardNameField::syncFocus);
}

bool PinboardNameField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        // Queued, because the focus is still changing while this event is handled, and because a
        // loss may commit the name and rebuild the row, taking away the field in the middle of its
        // own event.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            QMetaObject::invokeMethod(this, &PinboardNameField::syncFocus, Qt::QueuedConnection);
        else if (event->type() == QEvent::MouseButtonPress)
            QMetaObject::invokeMethod(this, &PinboardNameField::syncFocus, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void PinboardNameField::syncFocus()
{
    // Both conditions are needed: a window remembers its focus widget even after the keyboard has
    // gone to another window.
    setFocused(window()->focusWidget() == m_field && m_presenter.hasKeyboard(window()));
}

void PinboardNameField::setFocused(bool focused)
{
    // Several signals and events report the same change; just the first one that alters the state
    // goes further, so a single loss can't commit twice.
    if (m_focused == focused)
        return;
    // Updated before the model is called, so that a nested syncFocus during the commit sees no new
    // change.
    m_focused = focused;
    const bool windowIsKey = m_presenter.hasKeyboard(window());
    qCInfo(lcIsland, "name field focused=%d hadFocus=%d inKeyPanel=%d", int(focused), int(m_hadFocus),
           int(windowIsKey));
    if (focused) {
        m_hadFocus = true;
        return;
    }
    switch (nameFieldFocusLoss(m_hadFocus, m_model.pinboardNaming().has_value(), m_field->text(), windowIsKey)) {
    case NameFieldFocusLoss::nothing: break;
    case NameFieldFocusLoss::commit: m_model.commitPinboardName(m_field->text()); break;
    case NameFieldFocusLoss::cancel: m_model.setPinboardNaming(std::nullopt); break;
    }
}

// --- Bar -------------------------------------------------------------------------------------------

ScopeBar::ScopeBar(ClipboardIslandPresenter &presenter, ClipboardHistoryStore &store, const AppSettings &settings,
                   AppState *appState, Scheduler &scheduler, QWidget *parent)
    : QScrollArea(parent)
    , m_presenter(presenter)
    , m_model(presenter.model())
    , m_store(store)
    , m_settings(settings)
    , m_appState(appState)
    , m_scheduler(scheduler)
    , m_scroll(&AnimationFrames::on(scheduler))
{
    // Chips and scrolling share one policy, so reduced motion applies to both alike.
    m_scroll.setMotionPolicy(motionPolicy());
    setObjectName(u"ScopeBar"_s);
    // The chips are reached by the palette's keys and by their own accessible actions; the strip
    // they scroll in has nothing of its own for the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // The island's surface shows through.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    setPalette(clear);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFixedHeight(int(ScopeChipMetrics::height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_row = new ScopeChipRow;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(int(rowPadding), 0, int(rowPadding), 0);
    m_layout->setSpacing(int(rowSpacing));
    // The row takes its size from the layout, so it grows with the chips while they animate; the
    // scroll area itself doesn't resize it.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);

    connect(&m_store, &ClipboardHistoryStore::pinboardsChanged, this, &ScopeBar::rebuild);
    // The rebuild goes first, as scrollToScope looks the scope up in the elements it leaves
    // behind.
    connect(&m_model, &ClipboardPaletteModel::scopeChanged, this, [this] {
        rebuild();
        scrollToScope();
    });
    connect(&m_model, &ClipboardPaletteModel::pinboardNamingChanged, this,
            [this](const std::optional<PinboardNaming> &naming) {
                rebuild();
                if (naming)
                    scheduleNamingScroll();
            });
    // The signals report changes alone, so the first row is built here.
    rebuild();
}

ScopeBar::~ScopeBar() = default;

MotionPolicy ScopeBar::motionPolicy() const
{
    // The setting is asked for when the policy is consulted, not once here. Without an AppState,
    // or after it has gone, motion isn't reduced.
    return {[appState = QPointer<AppState>(m_appState)] { return appState && appState->prefersReducedMotion(); }, {}};
}

QSize ScopeBar::sizeHint() const
{
    return QSize(m_row->sizeHint().width(), int(ScopeChipMetrics::height));
}

QSize ScopeBar::minimumSizeHint() const
{
    // Room for one compact chip: the bar may be squeezed far below its row, and the rest is
    // reached by scrolling.
    return QSize(int(ScopeChipMetrics::compactWidth + 2 * rowPadding), int(ScopeChipMetrics::height));
}

// Null while a new board is being named, since the last widget is then the name field.
ScopeChip *ScopeBar::newPinboardChip() const
{
    auto *chip = m_widgets.isEmpty() ? nullptr : qobject_cast<ScopeChip *>(m_widgets.constLast());
    return chip && chip->element().identity.isEmpty() ? chip : nullptr;
}

QList<QWidget *> ScopeBar::rowWidgets() const
{
    return m_widgets;
}

// Finds chips alone: a board being renamed gives null, as its place is held by a name field.
ScopeChip *ScopeBar::chip(const QString &identity) const
{
    for (QWidget *widget : m_widgets) {
        auto *chip = qobject_cast<ScopeChip *>(widget);
        if (chip && chip->element().identity == identity)
            return chip;
    }
    return nullptr;
}

PinboardNameField *ScopeBar::nameField() const
{
    for (QWidget *widget : m_widgets) {
        if (auto *field = qobject_cast<PinboardNameField *>(widget))
            return field;
    }
    return nullptr;
}

void ScopeBar::rebuild()
{
    const QList<ScopeRowElement> elements = scopeRow(m_store.pinboards(), m_model.scope(), m_model.pinboardNaming());
    // A bar that isn't on screen takes its new state without springs.
    const bool animated = isVisible();

    // Chips are kept by identity, so that a selection change animates the same chip; name fields
    // are made anew each time naming starts.
    QHash<QString, QWidget *> old;
    for (qsizetype i = 0; i < m_widgets.size(); ++i) {
        const ScopeRowElement &element = m_elements.at(i);
        // The kind is part of the key, so a board's chip isn't taken for its rename field, though
        // both have the same identity.
        old.insert(QString::number(int(element.kind)) + element.identity, m_widgets.at(i));
    }
    QList<QWidget *> widgets;
    for (const ScopeRowElement &element : elements) {
        const QString key = QString::number(int(element.kind)) + element.identity;
        // Taking the widget out of the hash leaves in it just those that no new element claims,
        // which are removed below.
        QWidget *reused = old.take(key);
        if (element.kind == ScopeRowElement::Kind::chip) {
            auto *chip = qobject_cast<ScopeChip *>(reused);
            if (chip) {
                chip->setElement(element, animated);
            } else {
                chip = new ScopeChip(element, AnimationFrames::on(m_scheduler), motionPolicy(), m_row);
                // Connected once, when the chip is made. The element is read at the time of the
                // click, so a chip kept through later rebuilds acts on what it shows now.
                connect(chip, &ScopeChip::clicked, this, [this, chip] {
                    const ScopeRowElement &e = chip->element();
                    if (e.identity.isEmpty())
                        m_presenter.startNamingPinboard(PinboardNaming::newBoard());
                    else if (e.boardID)
                        m_model.setScope(ClipboardScope::pinboard(*e.boardID));
                    else
                        m_model.setScope(ClipboardScope::history());
                });
                connect(chip, &ScopeChip::contextMenuRequested, this, [this, chip](const QPoint &at) {
                    if (chip->element().boardID)
                        showMenu(*chip->element().boardID, at);
                });
            }
            widgets.append(chip);
        } else {
            auto *field = qobject_cast<PinboardNameField *>(reused);
            if (!field) {
                field = new PinboardNameField(element.initial, element.color.value_or(PinboardColor::orange),
                                              m_presenter, m_settings, m_scheduler, m_row);
            }
            widgets.append(field);
        }
    }
    // Not deleted at once: the rebuild may have been set off by a signal of the very chip or field
    // that goes, which is still on the call stack.
    for (QWidget *gone : std::as_const(old))
        gone->deleteLater();
    // Deletion waits for the event loop, so the widgets are hidden and taken out of the layout
    // now, or they would keep their room beside the new row.
    for (QWidget *gone : std::as_const(old))
        m_layout->removeWidget(gone), gone->hide();
    for (int i = 0; i < widgets.size(); ++i) {
        // Taking each widget out and putting it back at its index brings kept and new ones into
        // the order of the elements, also after a board has moved.
        m_layout->removeWidget(widgets.at(i));
        m_layout->insertWidget(i, widgets.at(i));
        widgets.at(i)->show();
    }
    // The two lists are replaced together: index i means the same element and widget in both,
    // which the next rebuild and settledSpan rely on.
    m_elements = elements;
    m_widgets = widgets;
    m_row->adjustSize();
    updateGeometry();
}

// Left edge and width of an element as they will be once the springs have ended. With chips 40 and
// 90 wide, the first starts at 2 and the second at 2 + 40 + 4 = 46. Nothing is returned for an
// identity that isn't in the row.
std::optional<std::pair<qreal, qreal>> ScopeBar::settledSpan(const QString &identity) const
{
    qreal x = rowPadding;
    for (qsizetype i = 0; i < m_widgets.size(); ++i) {
        QWidget *widget = m_widgets.at(i);
        const qreal w = qobject_cast<ScopeChip *>(widget) ? static_cast<ScopeChip *>(widget)->targetWidth()
                                                          : qreal(widget->width());
        if (m_elements.at(i).identity == identity)
            return std::pair{x, w};
        x += w + rowSpacing;
    }
    return std::nullopt;
}

// Brings the content position to the given fraction of the viewport, within the row's ends. In a
// viewport of 300 over a row of 500, position 250 at 0.5 scrolls to 100, position 60 at 0.5 stays
// at 0, and position 500 at 1.0 goes to the maximum of 200.
void ScopeBar::scrollTo(qreal contentX, qreal viewportFraction, std::chrono::milliseconds duration)
{
    QScrollBar *bar = horizontalScrollBar();
    qreal total = rowPadding;
    for (QWidget *widget : std::as_const(m_widgets)) {
        total += (qobject_cast<ScopeChip *>(widget) ? static_cast<ScopeChip *>(widget)->targetWidth()
                                                    : qreal(widget->width()))
            + rowSpacing;
    }
    // The loop adds a gap after the last widget too, which is taken off here: widths 40 and 90
    // give 2 + 44 + 94 + 2 - 4 = 138.
    total += rowPadding - rowSpacing;
    const qreal maximum = std::max(0.0, total - viewport()->width());
    const int target = qRound(std::clamp(contentX - viewport()->width() * viewportFraction, 0.0, maximum));
    // An earlier scroll must not go on moving the bar once a new target is set.
    m_scroll.stop();
    // The row settles at its final width with the chips' spring: let the bar reach the target.
    bar->setMaximum(std::max(bar->maximum(), int(std::ceil(maximum))));
    if (!isVisible()) {
        bar->setValue(target);
        return;
    }
    // Under reduced motion the bar is at the target at once.
    m_scroll.setCallbacks([this, bar] { bar->setValue(qRound(m_scroll.value())); });
    // Starts from the bar's present value, so a new scroll carries on from where the last one was
    // stopped.
    m_scroll.start(bar->value(), target, {AnimationCurve::easeOut(duration)});
}

// Puts the middle of the chip in the middle of the viewport; near the ends of the row the clamp in
// scrollTo keeps it off centre.
void ScopeBar::scrollToScope()
{
    if (const auto span = settledSpan(scopeIdentity(m_model.scope())))
        scrollTo(span->first + span->second / 2, 0.5, std::chrono::milliseconds(150));
}

void ScopeBar::scheduleNamingScroll()
{
    QPointer<ScopeBar> self(this);
    m_namingScroll = m_scheduler.asyncAfter(namingScrollDelay, [self] {
        if (!self)
            return;
        // Read again when the delay is over: naming may have ended or moved to another board by
        // then.
        const std::optional<PinboardNaming> naming = self->m_model.pinboardNaming();
        if (!naming)
            return;
        // Aligns the field's right edge, plus the row's padding, with the right edge of the
        // viewport.
        if (const auto span = self->settledSpan(namingIdentity(*naming)))
            self->scrollTo(span->first + span->second + rowPadding, 1.0, std::chrono::milliseconds(200));
    });
}

void ScopeBar::showMenu(const QUuid &boardID, const QPoint &globalPosition)
{
    // The board is looked up when the menu is asked for, so the entries show its current name, and
    // one that no longer exists opens no menu.
    const std::optional<Pinboard> board = m_store.pinboardWithID(boardID);
    if (!board)
        return;
    auto *menu = new IslandMenu(m_appState, this);
    // popup returns at once, so the menu has to delete itself; fillMenu puts off the chosen action
    // until after the close, and it doesn't need the menu any more.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(menu, pinboardMenuEntries(*board, m_store, m_presenter));
    menu->popup(globalPosition);
}
