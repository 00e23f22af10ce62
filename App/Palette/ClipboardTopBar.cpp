/*
 * Lays out the palette's search field, filter menu, scope bar, paused button and More menu in two
 * halves on either side of the notch, and keeps them in step with the palette model and the
 * settings. Edits and menu choices are written to the model, the settings or the presenter, and
 * change signals bring the result back to the widgets. The free functions first work out sizes,
 * looks and menu entries without touching a widget. Keyboard focus is read, not counted:
 * syncSearchFocus and syncBarFocus ask the window for its focus child and the presenter for the
 * keyboard, then compare with what was last shown. Search focus also drives the width animation
 * and can start a keyboard session.
 */
#include "App/Palette/ClipboardTopBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractButton>
#include <QAccessible>
#include <QWindow>

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/SystemColor.h"
#include "App/Island/BarIconButton.h"
#include "App/Island/BarIconLabel.h"
#include "App/Island/IslandFont.h"
#include "App/Island/IslandMenu.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Palette/ScopeBar.h"
#include "App/Platform/AppSettings.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Island/AppState.h"
#include "App/Island/IslandAnimation.h"

using namespace Qt::StringLiterals;

// --- Pure rules ------------------------------------------------------------------------------------

namespace TopBarMetrics {

// With a notch the bar is exactly as tall as it; the callers cut the result down to whole pixels.
qreal barHeight(const std::optional<QSizeF> &notch)
{
    return notch ? notch->height() : heightWithoutNotch;
}

// The extra 16 leaves 8 on either side of the notch once layoutHalves has centred the gap: a notch
// 200 wide asks for 216. smallestGap is the floor, with or without a notch.
qreal notchGap(const std::optional<QSizeF> &notch)
{
    return notch ? std::max(smallestGap, notch->width() + 16) : smallestGap;
}

// A query keeps the field wide after the focus has gone, so a search still in force stays
// readable; only an empty, unfocused field shrinks.
qreal searchFieldWidth(bool focused, const QString &query)
{
    return focused || !query.isEmpty() ? sideWidth : idleSearchWidth;
}

} // namespace TopBarMetrics

// The icon follows the type filter alone, while tint and highlight follow hasActiveFilters. The
// plain icon can therefore be highlighted when the narrowing comes from elsewhere than the type.
BarIconLook filterButtonLook(ClipboardFilter filter, bool hasActiveFilters)
{
    return BarIconLook{filter == ClipboardFilter::all ? u"line.3.horizontal.decrease"_s : systemImage(filter),
                       hasActiveFilters ? QColor(Qt::white) : IslandPalette::secondaryText(), hasActiveFilters};
}

// Falls back to the general title both when no app is chosen and when the chosen app is not in
// sourceApps, since the name can only come from that list.
QString sourceAppMenuTitle(const std::optional<QString> &appFilter,
                           const QList<ClipboardPaletteModel::SourceApp> &sourceApps)
{
    if (appFilter) {
        for (const ClipboardPaletteModel::SourceApp &app : sourceApps) {
            if (app.bundleID == *appFilter)
                return u"Copied from "_s + app.name;
        }
    }
    return u"Copied From"_s;
}

// The submenu's title doubles as its state: it names the chosen range, so the choice can be read
// without opening it.
QString dateMenuTitle(ClipboardDateFilter filter)
{
    return filter == ClipboardDateFilter::any ? u"Date"_s : title(filter);
}

// Check marks and titles are fixed when the list is built, so a list kept after a filter change is
// out of date; the bar builds a new one at each opening. The actions hold the model by reference,
// so it must outlive the entries.
QList<PaletteMenuEntry> filterMenuEntries(ClipboardPaletteModel &model)
{
    const QString check = u"checkmark"_s;
    QList<PaletteMenuEntry> entries;
    for (ClipboardFilter filter : allClipboardFilters()) {
        entries.append(PaletteMenuEntry::item(title(filter), [&model, filter] { model.setFilter(filter); },
                                              model.filter() == filter ? check : QString()));
        // Sets the entry for all types apart from the single types that follow.
        if (filter == ClipboardFilter::all)
            entries.append(PaletteMenuEntry::separator());
    }
    entries.append(PaletteMenuEntry::separator());

    const QList<ClipboardPaletteModel::SourceApp> apps = model.sourceApps();
    const std::optional<QString> appFilter = model.appFilter();
    QList<PaletteMenuEntry> appEntries{
        PaletteMenuEntry::item(u"Any App"_s, [&model] { model.setAppFilter(std::nullopt); },
                               appFilter ? QString() : check),
        PaletteMenuEntry::separator()};
    for (const ClipboardPaletteModel::SourceApp &app : apps) {
        // The action keeps its own copy of the identifier, because it runs long after this loop
        // and the apps list are gone.
        const QString bundleID = app.bundleID;
        // An unset optional equals no string, so without an app filter no app is ticked and the
        // tick stays on "Any App".
        appEntries.append(PaletteMenuEntry::item(app.name, [&model, bundleID] { model.setAppFilter(bundleID); },
                                                 appFilter == bundleID ? check : QString()));
    }
    entries.append(PaletteMenuEntry::submenu(sourceAppMenuTitle(appFilter, apps), appEntries));

    QList<PaletteMenuEntry> dateEntries;
    for (ClipboardDateFilter filter : allClipboardDateFilters()) {
        dateEntries.append(PaletteMenuEntry::item(title(filter), [&model, filter] { model.setDateFilter(filter); },
                                                  model.dateFilter() == filter ? check : QString()));
    }
    entries.append(PaletteMenuEntry::submenu(dateMenuTitle(model.dateFilter()), dateEntries));

    // Offered only while there is something to clear. The three filters are reset through their
    // own setters, and the search query is left as it is.
    if (model.hasActiveFilters()) {
        entries.append(PaletteMenuEntry::separator());
        entries.append(PaletteMenuEntry::item(u"Clear Filters"_s, [&model] {
            model.setFilter(ClipboardFilter::all);
            model.setAppFilter(std::nullopt);
            model.setDateFilter(ClipboardDateFilter::any);
        }));
    }
    return entries;
}

// Presenter and settings are held by reference in the actions and must outlive the entries.
// Without an appState the entry that keeps the island open is still listed, but is unticked and
// does nothing.
QList<PaletteMenuEntry> moreMenuEntries(ClipboardIslandPresenter &presenter, AppSettings &settings,
                                        AppState *appState, std::function<void()> showSettings)
{
    QList<PaletteMenuEntry> entries;
    entries.append(PaletteMenuEntry::item(u"New Prompt"_s, [&presenter] {
        presenter.model().beginNewItem();
        // As with a click into the search field, false starts the session without asking for the
        // search focus.
        presenter.beginKeyboardSession(false);
    }));
    entries.append(PaletteMenuEntry::item(u"New Pinboard"_s, [&presenter] {
        presenter.startNamingPinboard(PinboardNaming::newBoard());
    }));
    entries.append(PaletteMenuEntry::separator());
    // The title shows the state at building time, but the action flips the value found when it is
    // chosen. If the setting changed while the menu was open, the action still toggles from the
    // current value.
    entries.append(PaletteMenuEntry::item(settings.paused.value() ? u"Resume History"_s : u"Pause History"_s,
                                          [paused = &settings.paused] { paused->set(!paused->value()); }));
    PaletteMenuEntry lock = PaletteMenuEntry::item(u"Keep Island Open"_s, [appState] {
        if (appState)
            appState->toggleLockFullExpanded();
    });
    lock.checkable = true;
    lock.checked = appState && appState->lockFullExpandedInPlace();
    entries.append(lock);
    entries.append(PaletteMenuEntry::separator());
    entries.append(PaletteMenuEntry::item(u"Settings…"_s, std::move(showSettings)));
    return entries;
}

// --- Controls --------------------------------------------------------------------------------------

// The search text field: no frame or background of its own, white text, "Search" in tertiary text
// while empty. A press tells the bar before the field takes it.
class SearchField final : public QLineEdit
{
public:
    // May be empty. The bar sets it in its constructor and clears it in its destructor.
    std::function<void()> onPress;

    explicit SearchField(QWidget *parent) : QLineEdit(parent)
    {
        setFrame(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setFont(IslandFont::system(12.5));
        setPlaceholderText(u"Search"_s);
        setAccessibleName(u"Search"_s);
        // The palette has separate roles for placeholder and selection, which lets the empty-field
        // text be dimmer than typed text. The style sheet below takes away the background, border
        // and padding that the widget style would add.
        QPalette colors = palette();
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::Window, Qt::transparent);
        colors.setColor(QPalette::Text, Qt::white);
        colors.setColor(QPalette::PlaceholderText, IslandPalette::tertiaryText());
        colors.setColor(QPalette::Highlight, QColor(255, 255, 255, 70));
        colors.setColor(QPalette::HighlightedText, Qt::white);
        setPalette(colors);
        setAutoFillBackground(false);
        setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; }"_s);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (onPress)
            onPress();
        QLineEdit::mousePressEvent(event);
    }
};

namespace {

// The rounded box behind the search field; its fill goes from subtle (idle) to medium (focused).
class SearchBox final : public QWidget
{
public:
    using QWidget::QWidget;
    // Runs from 0 (idle) to 1 (focused). Setting it does not repaint; updateSearchGeometry writes
    // it and then calls update().
    qreal fillProgress = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor idle = IslandPalette::subtleFill();
        const QColor focused = IslandPalette::mediumFill();
        QColor fill = idle;
        // Only the opacity is blended; the colour itself stays that of the idle fill. With
        // opacities of 0.1 and 0.2, for example, a progress of 0.5 gives 0.15.
        fill.setAlphaF(idle.alphaF() + (focused.alphaF() - idle.alphaF()) * fillProgress);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), TopBarMetrics::searchCornerRadius,
                                TopBarMetrics::searchCornerRadius);
        // The magnifier gets a slot 13 wide after the padding. The layout margin set in the bar's
        // constructor reserves the same 13, so the two must change together or text runs under the
        // symbol.
        Symbols::draw(painter, QRectF(TopBarMetrics::searchPadding, 0, 13, height()),
                      u"magnifyingglass"_s, 11.5, IslandPalette::secondaryText());
    }
};

// The clear button inside the search field.
class ClearButton final : public StyledButton
{
public:
    explicit ClearButton(QWidget *parent) : StyledButton(parent)
    {
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        // A click must not take the focus from the search field: the user goes on typing after
        // clearing, and the field would otherwise shrink as soon as it was both empty and
        // unfocused.
        setFocusPolicy(Qt::NoFocus);
        setToolTip(u"Clear"_s);
        setAccessibleName(u"Clear search"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, QRectF(rect()), u"xmark.circle.fill"_s, 11.5,
                      IslandPalette::tertiaryText());
    }
};

// An island menu on the tile that rebuilds its entries each time it opens, so that they show the
// state of that moment.
void rebuildOnShow(BarIconLabel *tile, AppState *appState, std::function<QList<PaletteMenuEntry>()> entries)
{
    // The tile owns the menu, and the connection below has the menu as its context, so both end
    // with the tile.
    auto *menu = new IslandMenu(appState, tile);
    tile->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, entries = std::move(entries)] {
        // clear() removes the actions but does not delete submenus that are child widgets, so each
        // opening would leave another set behind. They are collected before the refill, which
        // keeps the new submenus out of the deletion.
        const QList<QMenu *> old = menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
        menu->clear();
        qDeleteAll(old);
        fillMenu(menu, entries());
    });
}

} // namespace

// --- The bar ---------------------------------------------------------------------------------------

ClipboardTopBar::ClipboardTopBar(ClipboardIslandPresenter &presenter, ClipboardHistoryStore &store,
                                 AppSettings &settings, AppState *appState, Scheduler &scheduler,
                                 std::optional<QSizeF> notch, std::function<void()> showSettings, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_model(presenter.model())
    , m_settings(settings)
    , m_appState(appState)
    , m_scheduler(scheduler)
    , m_notch(notch)
    , m_showSettings(showSettings ? std::move(showSettings) : std::function<void()>([] {}))
    , m_widthAnimation(&AnimationFrames::on(scheduler))
{
    m_widthAnimation.setMotionPolicy({[this] { return prefersReducedMotion(); }, {}});
    setObjectName(u"ClipboardTopBar"_s);

    // Leading half: the search field and the filter menu.
    m_leading = new QWidget(this);
    auto *leading = new QHBoxLayout(m_leading);
    leading->setContentsMargins(0, 0, 0, 0);
    leading->setSpacing(int(TopBarMetrics::spacing));

    // updateSearchGeometry casts m_searchBox back to SearchBox without a check, so the member must
    // keep holding this type.
    auto *searchBox = new SearchBox(m_leading);
    m_searchBox = searchBox;
    m_searchBox->setFixedSize(int(TopBarMetrics::idleSearchWidth), int(TopBarMetrics::searchHeight));
    auto *inside = new QHBoxLayout(m_searchBox);
    // The left margin is the padding, the magnifier's 13 and one spacing, so the text starts just
    // after the painted symbol.
    inside->setContentsMargins(int(TopBarMetrics::searchPadding) + 13 + int(TopBarMetrics::spacing), 0,
                               int(TopBarMetrics::searchPadding), 0);
    inside->setSpacing(int(TopBarMetrics::spacing));
    m_search = new SearchField(m_searchBox);
    m_search->setObjectName(u"searchField"_s);
    inside->addWidget(m_search, 1);
    m_clearButton = new ClearButton(m_searchBox);
    m_clearButton->setObjectName(u"clearButton"_s);
    inside->addWidget(m_clearButton);
    leading->addWidget(m_searchBox);

    m_filterButton = new BarIconLabel(u"line.3.horizontal.decrease"_s, IslandPalette::secondaryText(), false,
                                      m_leading);
    m_filterButton->setObjectName(u"filterButton"_s);
    m_filterButton->setToolTip(u"Filter by type, app or date"_s);
    m_filterButton->setCursor(Qt::PointingHandCursor);
    rebuildOnShow(m_filterButton, appState, [this] { return filterMenuEntries(m_model); });
    leading->addWidget(m_filterButton);
    // Takes the spare width of the half, so the field and the filter button stay at the left while
    // the field grows and shrinks.
    leading->addStretch(1);

    // Trailing half: the scope bar, a flexible space, the paused indicator and the More menu.
    m_trailing = new QWidget(this);
    auto *trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(int(TopBarMetrics::spacing));
    m_scopeBar = new ScopeBar(presenter, store, settings, appState, scheduler, m_trailing);
    trailing->addWidget(m_scopeBar);
    trailing->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // This button only ever resumes; pausing is done from the More menu. It does not hide itself:
    // updatePaused does that when the setting reports its change.
    m_pausedButton = new BarIconButton(u"pause.circle.fill"_s, systemColor(SystemColor::orange),
                                       u"History paused. Click to resume."_s,
                                       [this] { m_settings.paused.set(false); },
                                       m_trailing);
    m_pausedButton->setObjectName(u"pausedButton"_s);
    trailing->addWidget(m_pausedButton);

    m_moreButton = new BarIconLabel(u"ellipsis"_s, IslandPalette::secondaryText(), false, m_trailing);
    m_moreButton->setObjectName(u"moreButton"_s);
    m_moreButton->setToolTip(u"More"_s);
    m_moreButton->setCursor(Qt::PointingHandCursor);
    // moreMenuEntries takes the settings callback by value and moves from its own copy, so
    // m_showSettings stays usable for the next opening.
    rebuildOnShow(m_moreButton, appState,
                  [this] { return moreMenuEntries(m_presenter, m_settings, m_appState, m_showSettings); });
    trailing->addWidget(m_moreButton);


    // The query: one assignment per edit; a query changed elsewhere is only shown.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setQuery(text); });
    connect(&m_model, &ClipboardPaletteModel::queryChanged, this, &ClipboardTopBar::showQuery);
    // The field is not cleared directly: the empty query comes back through queryChanged, and
    // showQuery empties the text and hides this button.
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { m_model.setQuery(QString()); });

    connect(&m_model, &ClipboardPaletteModel::filterChanged, this, &ClipboardTopBar::updateFilterButton);
    connect(&m_model, &ClipboardPaletteModel::appFilterChanged, this, &ClipboardTopBar::updateFilterButton);
    connect(&m_model, &ClipboardPaletteModel::dateFilterChanged, this, &ClipboardTopBar::updateFilterButton);
    connect(&m_settings.paused, &SettingItem::changed, this, &ClipboardTopBar::updatePaused);

    // Focus: asked for by the model, evaluated on the main loop once the session's step that asked
    // has taken the keyboard.
    connect(&m_model, &ClipboardPaletteModel::focusRequestChanged, this, &ClipboardTopBar::focusSearchIfKey,
            Qt::QueuedConnection);
    connect(&m_model, &ClipboardPaletteModel::barFocusRequestChanged, this, &ClipboardTopBar::focusBarIfKey,
            Qt::QueuedConnection);
    // With tab focus only, a click on a menu button leaves the focus where it was, while
    // focusBarIfKey and the arrow keys can still set it.
    for (BarIconLabel *menuButton : {m_filterButton, m_moreButton})
        menuButton->setFocusPolicy(Qt::TabFocus);
    connect(
        &m_presenter, &ClipboardIslandPresenter::isKeyboardSessionChanged, this,
        [this] {
            syncSearchFocus();
            syncBarFocus();
        },
        Qt::QueuedConnection);
    // Brings the field's own focus events to eventFilter; changes without such events arrive
    // through watchWindow.
    m_search->installEventFilter(this);
    m_search->onPress = [this] {
        // A click into the field outside a session starts one (without asking for the focus: the
        // click gives it).
        if (!m_presenter.isKeyboardSession())
            m_presenter.beginKeyboardSession(false);
        // Queued so that the focus is read after the press has been handled, not in the middle of
        // it.
        QMetaObject::invokeMethod(this, &ClipboardTopBar::syncSearchFocus, Qt::QueuedConnection);
    };

    setFixedHeight(int(TopBarMetrics::barHeight(m_notch)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The signals connected above report changes only, so the starting values are fetched here
    // once. The bar is not yet visible, so the search box takes its size without animation.
    showQuery(m_model.query());
    updateFilterButton();
    updatePaused();
    updateSearchGeometry(false);
}

ClipboardTopBar::~ClipboardTopBar()
{
    // The children go before this object's own connections: no focus change they cause may reach
    // a bar that is being taken apart.
    disconnect(m_focusObjectConnection);
    // The child widgets are deleted by the base class after this body, when the bar's own members
    // are already gone. Neither the filter nor the press handler may call back into the bar then.
    m_search->removeEventFilter(this);
    m_search->onPress = nullptr;
}

QLineEdit *ClipboardTopBar::searchField() const
{
    return m_search;
}

// The halves are laid out explicitly because a notch that changes only in width leaves the bar's
// size as it is, and no resize event would follow.
void ClipboardTopBar::setNotchSize(std::optional<QSizeF> notch)
{
    if (m_notch == notch)
        return;
    m_notch = notch;
    setFixedHeight(int(TopBarMetrics::barHeight(m_notch)));
    layoutHalves();
}

QSize ClipboardTopBar::sizeHint() const
{
    return QSize(940, int(TopBarMetrics::barHeight(m_notch)));
}

// Without an appState motion counts as allowed.
bool ClipboardTopBar::prefersReducedMotion() const
{
    return m_appState && m_appState->prefersReducedMotion();
}

void ClipboardTopBar::layoutHalves()
{
    // Both halves are equally flexible: each takes half of what the gap leaves, so the gap sits in
    // the middle of the bar, over the notch.
    const qreal gap = TopBarMetrics::notchGap(m_notch);
    // A bar 940 wide with a gap of 216 gives halves of 362, the right one starting at 578. An odd
    // remainder goes to the gap, since the half is rounded down. A bar narrower than its gap gets
    // halves of zero width, never negative ones.
    const int half = std::max(0, int((width() - gap) / 2));
    m_leading->setGeometry(0, 0, half, height());
    m_trailing->setGeometry(width() - half, 0, half, height());
}

// Nothing is painted here: what lies behind the bar shows between its children.
void ClipboardTopBar::paintEvent(QPaintEvent *)
{
}

void ClipboardTopBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutHalves();
}

void ClipboardTopBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutHalves();
    // The native window may not exist before the bar is shown, and may differ from the one of an
    // earlier showing, so the connection is checked at each show.
    watchWindow();
    syncSearchFocus();
    // Coming on screen during a keyboard session without an editor: the field takes the focus a
    // moment later, if the island then has the keyboard.
    m_appearFocus.cancel();
    if (m_presenter.isKeyboardSession() && !m_model.editor()) {
        // The delayed call may come after the bar has been deleted, so it holds a guarded pointer.
        // focusSearchIfKey checks visibility, keyboard and open editors again, as these can change
        // during the delay.
        QPointer<ClipboardTopBar> self(this);
        m_appearFocus = m_scheduler.asyncAfter(appearFocusDelay, [self] {
            if (self)
                self->focusSearchIfKey();
        });
    }
}

void ClipboardTopBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_appearFocus.cancel();
}

// Focus events of the search field are only observed and passed on. Key presses on bar buttons are
// swallowed when barKey handles them. Filters stay installed on buttons that have lost the focus
// or been hidden, hence the check against the current barButtons.
bool ClipboardTopBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        syncSearchFocus();
    if (event->type() == QEvent::KeyPress && watched != m_search && watched->isWidgetType()) {
        auto *button = static_cast<QWidget *>(watched);
        if (barButtons().contains(button) && barKey(button, *static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The order is that of the arrow keys, from left to right. The list is made anew for each use,
// because the new-pinboard chip can be replaced and the paused button comes and goes. The filter
// and More buttons are always in it, so it is never empty.
QList<QWidget *> ClipboardTopBar::barButtons() const
{
    QList<QWidget *> buttons{m_filterButton};
    if (QWidget *add = m_scopeBar->newPinboardChip())
        buttons.append(add);
    if (m_pausedButton->isVisible())
        buttons.append(m_pausedButton);
    buttons.append(m_moreButton);
    return buttons;
}

// The counterpart of focusSearchIfKey for the buttons: a request is dropped when the bar is
// hidden, lacks the keyboard, or an editor or name field is open. The focus starts on the filter
// button.
void ClipboardTopBar::focusBarIfKey()
{
    if (!isVisible() || !m_presenter.hasKeyboard(window()))
        return;
    if (m_model.editor() || m_model.pinboardNaming())
        return;
    barButtons().constFirst()->setFocus(Qt::TabFocusReason);
    watchWindow();
    syncBarFocus();
}

// Works from the window's focus child, which exists even when the window is not active. Focus on a
// widget outside barButtons, or without the keyboard, counts as no bar focus. Installing the same
// filter again is harmless: Qt moves it to the front instead of adding a second one.
void ClipboardTopBar::syncBarFocus()
{
    QWidget *focus = window()->focusWidget();
    const QList<QWidget *> buttons = barButtons();
    if (!buttons.contains(focus) || !m_presenter.hasKeyboard(window()))
        focus = nullptr;
    // The keys on a focused button are the bar's (barKey). The new-pinboard chip is made again with
    // the boards, so its filter is put on here, where every move of the focus passes.
    if (focus)
        focus->installEventFilter(this);
    // The model is told before the early return, so it gets the current answer even when the
    // focused button is the same as before.
    m_model.setBarFocused(focus != nullptr);
    if (focus == m_barFocus)
        return;
    // Goes through the whole list, not just the new button, so that the previous one loses its
    // focus mark. The three kinds of button share no common base for this call, hence the casts.
    for (QWidget *button : buttons) {
        const bool shown = button == focus;
        if (auto *tile = qobject_cast<BarIconLabel *>(button))
            tile->setKeyFocusShown(shown);
        else if (auto *styled = qobject_cast<StyledButton *>(button))
            styled->setKeyFocusShown(shown);
        else if (auto *chip = qobject_cast<ScopeChip *>(button))
            chip->setKeyFocusShown(shown);
    }
    m_barFocus = focus;
    if (focus) {
        // Qt tells a screen reader of focus changes only in an active window.
        QAccessibleEvent moved(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&moved);
    }
}

// Returns true when the key has been used up; false lets it continue to the button and its usual
// handling. Combinations with Ctrl, Alt or Meta are left alone so that shortcuts keep working.
bool ClipboardTopBar::barKey(QWidget *button, const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QList<QWidget *> buttons = barButtons();
    const qsizetype at = buttons.indexOf(button);
    switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Stops at either end, as a toolbar does.
        const qsizetype step = key.key() == Qt::Key_Right ? 1 : -1;
        // With four buttons and the focus on the last, Right gives 3 + 1 = 4, clamped back to 3,
        // so the focus stays put.
        const qsizetype next = std::clamp<qsizetype>(at + step, 0, buttons.size() - 1);
        buttons.at(next)->setFocus(Qt::TabFocusReason);
        // Shows the move at once instead of relying on the window's signal; a later call for the
        // same button finds nothing to redraw.
        syncBarFocus();
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // What a click does.
        if (auto *menuButton = qobject_cast<BarIconLabel *>(button)) {
            menuButton->openMenu();
            // Opened from the keyboard, the menu starts with its first entry active, so the arrow
            // keys can go on from there. This is skipped if no menu came up.
            if (QMenu *menu = menuButton->menu(); menu && menu->isVisible())
                IslandMenu::activateFirstEntry(*menu);
        } else if (auto *pressable = qobject_cast<QAbstractButton *>(button)) {
            pressable->click();
        } else if (auto *chip = qobject_cast<ScopeChip *>(button)) {
            // A chip is not a QAbstractButton and has no click(), so its signal is emitted
            // directly.
            Q_EMIT chip->clicked();
        }
        return true;
    default:
        return false;
    }
}

void ClipboardTopBar::watchWindow()
{
    // The island's window never becomes active (the app in front keeps the X focus): its focus
    // child changes without focus events, but its window reports them.
    QWindow *handle = window()->windowHandle();
    // Keeps at most one connection, to the current window. A handle that is still null gets none,
    // and the next call tries again.
    if (handle == m_watchedWindow)
        return;
    disconnect(m_focusObjectConnection);
    m_watchedWindow = handle;
    if (handle) {
        m_focusObjectConnection = connect(handle, &QWindow::focusObjectChanged, this, [this] {
            syncSearchFocus();
            syncBarFocus();
        });
    }
}

void ClipboardTopBar::focusSearchIfKey()
{
    if (!isVisible() || !m_presenter.hasKeyboard(window()))
        return;   // not the key window: the request is dropped
    // A request that arrives while the editor or a name field is open (the session's delayed
    // request after a quick Ctrl+N) must not take their keys away; closing them asks again.
    if (m_model.editor() || m_model.pinboardNaming())
        return;
    // Focus is set first, then the window is watched and the state read, so the field widens
    // without waiting for an event.
    m_search->setFocus(Qt::OtherFocusReason);
    watchWindow();
    syncSearchFocus();
}

void ClipboardTopBar::syncSearchFocus()
{
    // Focused: the field is its window's focus child while the island holds the keyboard for it.
    setSearchFocused(window()->focusWidget() == m_search && m_presenter.hasKeyboard(window()));
}

void ClipboardTopBar::setSearchFocused(bool focused)
{
    if (m_searchFocused == focused)
        return;
    // Stored before the calls below: if starting the session leads back here with the same answer,
    // the check above ends it. A focus gained without a press, such as from the keyboard, also
    // starts a session this way.
    m_searchFocused = focused;
    updateSearchGeometry(true);
    if (focused && !m_presenter.isKeyboardSession())
        m_presenter.beginKeyboardSession(false);
}

void ClipboardTopBar::showQuery(const QString &query)
{
    // While the user types, text and query are already equal. Setting the text again would move
    // the cursor to the end in the middle of an edit.
    if (m_search->text() != query)
        m_search->setText(query);   // no textEdited: the model is not assigned again
    m_clearButton->setVisible(!query.isEmpty());
    updateSearchGeometry(true);
}

void ClipboardTopBar::updateSearchGeometry(bool animated)
{
    const qreal targetWidth = TopBarMetrics::searchFieldWidth(m_searchFocused, m_model.query());
    const qreal targetFill = m_searchFocused ? 1.0 : 0.0;
    // The one place that changes width and fill, so the remembered values match what is on screen
    // and a new animation can start from them.
    auto apply = [this](qreal width, qreal fill) {
        m_searchWidth = width;
        m_fillProgress = fill;
        static_cast<SearchBox *>(m_searchBox)->fillProgress = fill;
        m_searchBox->setFixedWidth(qRound(width));
        m_searchBox->update();
    };
    // qFuzzyCompare compares relative to the size of its arguments and is of no use next to zero;
    // adding 1 to both sides makes it work for a fill of 0.
    if (qFuzzyCompare(targetWidth, m_searchWidth) && qFuzzyCompare(1 + targetFill, 1 + m_fillProgress))
        return;
    // Stopped before anything is applied, so that no frame of the earlier run overwrites the new
    // target.
    m_widthAnimation.stop();
    if (!animated || !isVisible()) {
        apply(targetWidth, targetFill);
        return;
    }
    // Starts from the present values, not the far end, so a reversal halfway does not jump.
    // Between widths 100 and 200, losing the focus at 150 runs from 150 back to 100.
    const qreal fromWidth = m_searchWidth;
    const qreal fromFill = m_fillProgress;
    m_widthAnimation.setCallbacks([this, apply, fromWidth, targetWidth, fromFill, targetFill] {
        const qreal t = m_widthAnimation.value();
        apply(fromWidth + (targetWidth - fromWidth) * t, fromFill + (targetFill - fromFill) * t);
    });
    // Under reduced motion the field takes its new width at once.
    m_widthAnimation.start(0, 1, {AnimationCurve::easeOut(focusAnimationDuration)});
}

// Serves the type, app and date signals alike by working out the whole look again, whichever
// filter changed.
void ClipboardTopBar::updateFilterButton()
{
    const BarIconLook look = filterButtonLook(m_model.filter(), m_model.hasActiveFilters());
    m_filterButton->setIcon(look.icon);
    m_filterButton->setTint(look.tint);
    m_filterButton->setHighlighted(look.highlighted);
}

// Visibility also decides whether the button is in barButtons, so a hidden one is skipped by the
// arrow keys.
void ClipboardTopBar::updatePaused()
{
    m_pausedButton->setVisible(m_settings.paused.value());
}
