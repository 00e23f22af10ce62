#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

#include "App/Palette/PaletteMenuEntry.h"
#include "App/Island/AnimationFrames.h"
#include "App/Platform/Scheduler.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "App/Shell/IslandAccent.h"
#include "Kit/Model/ClipboardScope.h"
#include "Kit/Model/Pinboard.h"

class AppState;
class AppSettings;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class QHBoxLayout;
class QLineEdit;
class QWindow;

// One element of the scope bar's row, left to right: the "Clipboard" chip, one chip per board (or
// the name field while that board is renamed), then the "New pinboard" chip (or the name field of a
// new board).
struct ScopeRowElement
{
    enum class Kind { chip, nameField };

    Kind kind = Kind::chip;
    // How the row finds the element to scroll to: "history", a board's identity without braces, or
    // "pinboard-naming" for the new board's name field; empty for the "New pinboard" chip.
    QString identity;
    QString title;                        // chip: label and tooltip
    QString icon;                         // chip: symbol, drawn when there is no colour dot
    std::optional<PinboardColor> color;   // the board's dot (chips and name fields)
    bool isSelected = false;
    QString initial;                      // name field: the text it starts with
    std::optional<QUuid> boardID;         // a board's chip or its rename field

    friend bool operator==(const ScopeRowElement &, const ScopeRowElement &) = default;
};

// The row for the boards (store order), the scope and the naming in progress.
QList<ScopeRowElement> scopeRow(const QList<Pinboard> &boards, const ClipboardScope &scope,
                                const std::optional<PinboardNaming> &naming);
// The identity of the row element that stands for the scope.
QString scopeIdentity(const ClipboardScope &scope);
// The identity of the name field for the naming ("pinboard-naming" for a new board).
QString namingIdentity(const PinboardNaming &naming);

// How a chip is drawn.
struct ScopeChipLook
{
    bool showsTitle = false;
    QColor foreground;
    QColor background;   // transparent: none
    friend bool operator==(const ScopeChipLook &, const ScopeChipLook &) = default;
};
// Title shown when selected (or asked to); foreground white when selected, else white 90 % hovered
// and 62 % not; background strong fill when selected, white 8 % hovered, else none.
ScopeChipLook scopeChipLook(bool selected, bool hovering, bool showsTitle);

namespace ScopeChipMetrics {
constexpr qreal height = 26;
constexpr qreal compactWidth = 26;   // symbol or dot alone
constexpr qreal padding = 10;        // left and right, while the title shows
constexpr qreal spacing = 6;         // between the symbol or dot and the title
constexpr qreal dotSize = 9;
constexpr qreal iconWidth = 13;      // what an 11-point symbol takes
// 26 without the title; with it 10 + symbol or dot + 6 + the title's width + 10.
qreal width(bool showsTitle, bool hasDot, qreal titleWidth);
} // namespace ScopeChipMetrics

// The confirmation entry of "Delete Pinboard": it says what happens to the board's items. Copies
// return to the history; items written in the board are deleted for good.
QString deletePinboardTitle(const QString &name, int copies, int writtenItems);

// The context menu of a board's chip: "Rename…", "Color" (the eleven colours), a separator,
// "Move Left" and "Move Right" (disabled at the ends), and, except for the AI Prompts board, a
// separator and the "Delete Pinboard" submenu with its one confirming entry.
QList<PaletteMenuEntry> pinboardMenuEntries(const Pinboard &board, ClipboardHistoryStore &store,
                                            ClipboardIslandPresenter &presenter);

// What an empty name field does when it loses the focus.
enum class NameFieldFocusLoss { nothing, commit, cancel };
// Nothing before the field ever had the focus or once naming ended; commit a name that is not blank;
// an empty name cancels naming inside the key window and is kept when another window is key.
NameFieldFocusLoss nameFieldFocusLoss(bool hadFocus, bool namingOpen, const QString &name, bool windowIsKey);

// One chip of the scope bar: a symbol or a colour dot, and the title while selected. A change of
// selection widens or narrows it with a spring (response 0.3 s, damping 0.82) while the title fades
// and slides in from the leading edge; at once under reduced motion.
class ScopeChip final : public QWidget
{
    Q_OBJECT
public:
    ScopeChip(const ScopeRowElement &element, AnimationFrames &frames, MotionPolicy motion, QWidget *parent = nullptr);

    // Takes the element's title, symbol, colour and selection; a change of selection springs when
    // `animated` (at once under reduced motion).
    void setElement(const ScopeRowElement &element, bool animated);
    const ScopeRowElement &element() const { return m_element; }
    // The keyboard is on this chip (the island's window is never active: Qt's focus never says so).
    void setKeyFocusShown(bool shown);
    bool isKeyFocusShown() const { return m_keyFocusShown; }
    ScopeChipLook look() const { return scopeChipLook(m_element.isSelected, m_hovering, false); }
    // The width the chip settles at.
    qreal targetWidth() const;
    // 0: title hidden, 1: title shown (the spring may overshoot).
    qreal titleProgress() const { return m_progress; }
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();
    void contextMenuRequested(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setProgress(qreal progress);
    qreal titleWidth() const;

    ScopeRowElement m_element;
    bool m_hovering = false;
    bool m_keyFocusShown = false;
    qreal m_progress = 0;
    AnimatedValue m_animation;
};

// The inline name field of a board: a colour dot and a 120-point text field in an accent-outlined
// capsule. Each time it is shown it takes its initial text and tries to take the focus 0.08, 0.25,
// 0.5 and 0.9 s later (only while naming is open and the island holds the keyboard for its window,
// and until it first had the focus). Return commits the name; losing the focus commits, cancels or
// keeps naming as nameFieldFocusLoss says.
class PinboardNameField final : public QWidget
{
    Q_OBJECT
public:
    PinboardNameField(const QString &initial, PinboardColor color, ClipboardIslandPresenter &presenter,
                      const AppSettings &settings, Scheduler &scheduler, QWidget *parent = nullptr);
    ~PinboardNameField() override;

    QLineEdit *field() const { return m_field; }
    bool hadFocus() const { return m_hadFocus; }
    bool isFocused() const { return m_focused; }
    QString name() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attemptFocus();
    void syncFocus();
    void setFocused(bool focused);
    void watchWindow();

    ClipboardIslandPresenter &m_presenter;
    ClipboardPaletteModel &m_model;
    Scheduler &m_scheduler;
    QString m_initial;
    PinboardColor m_color;
    IslandAccent m_accent = IslandAccent{};   // the outline, following the settings
    QLineEdit *m_field = nullptr;
    bool m_focused = false;
    bool m_hadFocus = false;
    std::vector<ScheduledWork> m_attempts;
    QPointer<QWindow> m_watchedWindow;
    QMetaObject::Connection m_focusObjectConnection;
};

// The row of scope chips in the top bar: what the palette shows (the history or one board), and
// the creation, naming and menus of boards. It takes the width its parent gives and scrolls
// sideways when the chips do not fit: a new scope is centred (ease-out 0.15 s), a name field that
// opens is brought to the trailing edge 0.05 s later (ease-out 0.2 s); at once under reduced motion.
// Chips keep their identity across changes of the row, so a selection change animates.
//
// Everything it changes goes through the palette model, the presenter and the store. Main thread.
class ScopeBar final : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds namingScrollDelay{50};

    ScopeBar(ClipboardIslandPresenter &presenter, ClipboardHistoryStore &store, const AppSettings &settings,
             AppState *appState,
             Scheduler &scheduler, QWidget *parent = nullptr);
    ~ScopeBar() override;

    // The elements shown now, left to right (chips and name fields).
    QList<QWidget *> rowWidgets() const;
    // The "New pinboard" chip at the end of the row; none while a new board's name field stands
    // in its place.
    ScopeChip *newPinboardChip() const;
    ScopeChip *chip(const QString &identity) const;
    PinboardNameField *nameField() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rebuild();
    void scrollToScope();
    void scheduleNamingScroll();
    // Scrolls so that x lies at the viewport's position (0: leading edge, 0.5: centre, 1: trailing).
    void scrollTo(qreal contentX, qreal viewportFraction, std::chrono::milliseconds duration);
    // Where the element with the identity settles in the row, and its settled width.
    std::optional<std::pair<qreal, qreal>> settledSpan(const QString &identity) const;
    MotionPolicy motionPolicy() const;
    void showMenu(const QUuid &boardID, const QPoint &globalPosition);

    ClipboardIslandPresenter &m_presenter;
    ClipboardPaletteModel &m_model;
    ClipboardHistoryStore &m_store;
    const AppSettings &m_settings;
    AppState *m_appState;
    Scheduler &m_scheduler;

    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QList<ScopeRowElement> m_elements;
    QList<QWidget *> m_widgets;   // one per element
    AnimatedValue m_scroll;
    ScheduledWork m_namingScroll;
};
