#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

#include "App/Palette/PaletteMenuEntry.h"
#include "App/Island/AnimationFrames.h"
#include "App/Platform/Scheduler.h"
#include "App/Session/ClipboardDateFilter.h"
#include "App/Session/ClipboardFilter.h"
#include "App/Session/ClipboardPaletteModel.h"

class AppState;
class BarIconButton;
class BarIconLabel;
class AppSettings;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class ClipboardPaletteModel;
class QHBoxLayout;
class QLineEdit;
class QAbstractButton;
class QWindow;
class ScopeBar;
class SearchField;

// The top bar's measures, in points, and the pure rules that size it.
namespace TopBarMetrics {
constexpr qreal sideWidth = 196;          // the search field while focused or holding text
constexpr qreal idleSearchWidth = 150;    // the search field while idle and empty
constexpr qreal searchHeight = 28;
constexpr qreal searchCornerRadius = 8;
constexpr qreal searchPadding = 9;
constexpr qreal spacing = 6;              // inside each half
constexpr qreal heightWithoutNotch = 36;
constexpr qreal smallestGap = 12;

// The notch's height, or 36 without a notch.
qreal barHeight(const std::optional<QSizeF> &notch);
// The empty gap over the notch: max(12, notch width + 16); 12 without a notch.
qreal notchGap(const std::optional<QSizeF> &notch);
// 196 while the field has the focus or the query holds text, else 150.
qreal searchFieldWidth(bool focused, const QString &query);
} // namespace TopBarMetrics

// How an icon tile of the bar is drawn: its symbol, the symbol's colour and the raised fill.
struct BarIconLook
{
    QString icon;
    QColor tint;
    bool highlighted = false;
    friend bool operator==(const BarIconLook &, const BarIconLook &) = default;
};

// The filter button: the filter's own symbol (the funnel lines for all types), white and raised
// while any filter is active, else secondary text.
BarIconLook filterButtonLook(ClipboardFilter filter, bool hasActiveFilters);

// The filter menu: the seven types ("All Types" first, then a separator), a separator, the
// "Copied From" submenu of source apps, the "Date" submenu, and "Clear Filters" (after a separator)
// while a filter is active. Each choice assigns the model's filter, app filter or date filter.
QList<PaletteMenuEntry> filterMenuEntries(ClipboardPaletteModel &model);
// The source-app submenu's title: "Copied from <name>" when the app filter names one of the listed
// apps, else "Copied From".
QString sourceAppMenuTitle(const std::optional<QString> &appFilter,
                           const QList<ClipboardPaletteModel::SourceApp> &sourceApps);
// The date submenu's title: "Date" for any date, else the filter's title.
QString dateMenuTitle(ClipboardDateFilter filter);

// The More menu: "New Prompt", "New Pinboard", a separator, "Pause History" / "Resume History",
// the "Keep Island Open" checkbox, a separator, "Settings…". `showSettings` opens the settings
// window; `appState` may be absent (the lock entry then does nothing and shows unchecked).
QList<PaletteMenuEntry> moreMenuEntries(ClipboardIslandPresenter &presenter, AppSettings &settings,
                                        AppState *appState, std::function<void()> showSettings);

// The first row of the full-expanded palette, across the island's whole width: on the left the
// search field and the filter menu, over the notch an empty gap, on the right the scope bar, the
// paused indicator (while history is paused) and the More menu.
//
// The search field edits the palette model's query: each edit assigns it once (which recomputes
// the results once), and a query changed elsewhere (cleared, reset) is shown without assigning it
// back. It takes the keyboard focus when the model asks for it, but only while the island holds the
// keyboard for this bar's window; clicking into it outside a keyboard session starts one. Its width
// and fill follow its focus and text, eased over 0.15 s (at once under reduced motion).
//
// Build it once with the palette; it keeps only the field's focus and its window. Main thread only.
class ClipboardTopBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds appearFocusDelay{120};
    static constexpr std::chrono::milliseconds focusAnimationDuration{150};

    // The presenter (and its model), the store and the scheduler must outlive the bar. `appState`
    // gives the reduced-motion preference and "Keep Island Open" (none: full motion, no lock);
    // `notch` is the notch size of the panel's screen (none without a notch); `showSettings` is the
    // "Settings…" entry (none: the entry does nothing).
    ClipboardTopBar(ClipboardIslandPresenter &presenter, ClipboardHistoryStore &store, AppSettings &settings,
                    AppState *appState,
                    Scheduler &scheduler, std::optional<QSizeF> notch, std::function<void()> showSettings = {},
                    QWidget *parent = nullptr);
    ~ClipboardTopBar() override;

    void setNotchSize(std::optional<QSizeF> notch);

    bool isSearchFocused() const { return m_searchFocused; }
    QLineEdit *searchField() const;
    ScopeBar *scopeBar() const { return m_scopeBar; }
    BarIconLabel *filterButton() const { return m_filterButton; }
    BarIconLabel *moreButton() const { return m_moreButton; }
    BarIconButton *pausedButton() const { return m_pausedButton; }
    QAbstractButton *clearButton() const { return m_clearButton; }
    // The buttons F6 reaches, in screen order: the filter, the new-pinboard button, the paused
    // indicator while it shows, and More.
    QList<QWidget *> barButtons() const;
    // The field's width now (it eases towards the target width).
    qreal searchFieldCurrentWidth() const { return m_searchWidth; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusSearchIfKey();
    void focusBarIfKey();
    // Whether the window's focus child is a bar button, told to the model, the buttons' rings and a
    // screen reader.
    void syncBarFocus();
    // A key on a bar button: Left/Right move among them, Return/Enter/Space press the focused one.
    bool barKey(QWidget *button, const QKeyEvent &key);
    void watchWindow();
    void syncSearchFocus();
    void setSearchFocused(bool focused);
    void showQuery(const QString &query);
    void updateSearchGeometry(bool animated);
    void updateFilterButton();
    void updatePaused();
    void layoutHalves();
    bool prefersReducedMotion() const;

    ClipboardIslandPresenter &m_presenter;
    ClipboardPaletteModel &m_model;
    AppSettings &m_settings;
    AppState *m_appState;
    Scheduler &m_scheduler;
    std::optional<QSizeF> m_notch;
    std::function<void()> m_showSettings;

    bool m_searchFocused = false;
    qreal m_searchWidth = TopBarMetrics::idleSearchWidth;
    qreal m_fillProgress = 0;   // 0: subtle fill, 1: medium fill (focused)

    QWidget *m_leading = nullptr;
    QWidget *m_trailing = nullptr;
    QWidget *m_searchBox = nullptr;
    SearchField *m_search = nullptr;
    QAbstractButton *m_clearButton = nullptr;
    BarIconLabel *m_filterButton = nullptr;
    ScopeBar *m_scopeBar = nullptr;
    BarIconButton *m_pausedButton = nullptr;
    BarIconLabel *m_moreButton = nullptr;
    QPointer<QWidget> m_barFocus;
    AnimatedValue m_widthAnimation;
    ScheduledWork m_appearFocus;
    QMetaObject::Connection m_focusObjectConnection;
    QPointer<QWindow> m_watchedWindow;
};
