#include "App/Settings/SettingsView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "App/Content/SystemColor.h"
#include "App/Shell/IslandAccent.h"
#include "App/Island/AppStyle.h"
#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Platform/UserDefaults.h"
#include "App/Settings/AdvancedSettingsView.h"
#include "App/Settings/AppearanceSettingsView.h"
#include "App/Settings/GeneralSettingsView.h"
#include "App/Settings/ModuleSettingsView.h"
#include "App/Settings/SettingsIconTile.h"
#include "App/Settings/SettingsText.h"
#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

namespace {

// A sidebar entry: the tile, the title and empty space, all of which take the click. Selected rows
// sit on a rounded fill (radius 7) with a semibold title in the primary text colour. Screen
// readers see a page tab, selected while its pane is shown (the quit row: a push button). The
// keyboard's place is ringed.
class SidebarRow final : public StyledButton
{
public:
    SidebarRow(const QString &symbol, const QColor &tint, const QString &title, bool highlightable,
               QWidget *parent)
        : StyledButton(parent)
        , m_highlightable(highlightable)
        , m_title(new QLabel(title, this))
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(highlightable);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 5, 6, 5);
        layout->setSpacing(8);
        layout->addWidget(new SettingsIconTile(symbol, tint, this));
        layout->addWidget(m_title, 1);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_title->setTextFormat(Qt::PlainText);
        setSelected(false);
    }

    bool isHighlightable() const { return m_highlightable; }

    void setSelected(bool selected)
    {
        if (m_highlightable && isChecked() != selected) {
            setChecked(selected);
            if (QAccessible::isActive()) {
                QAccessible::State changed;
                changed.selected = true;
                QAccessibleStateChangeEvent event(this, changed);
                QAccessible::updateAccessibility(&event);
            }
        }
        m_title->setFont(IslandFont::system(13, selected ? QFont::DemiBold : QFont::Normal));
        SettingsText::setColor(m_title, selected ? AppPalette::primaryText() : AppPalette::secondaryText());
        update();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Selection is the view's business: a click never unchecks the selected row.
    void nextCheckState() override {}
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_highlightable && isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppPalette::selectedRowFill());
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        paintFocusRing(painter, QRectF(rect()), 7);
    }

private:
    bool m_highlightable;
    QLabel *m_title;
};

// The rows of the panes, together: what a screen reader reads as the list of pages.
class SidebarTabs final : public QWidget
{
public:
    explicit SidebarTabs(QWidget *parent)
        : QWidget(parent)
    {
        setAccessibleName(u"Settings"_s);
    }
};

// A pane's row is a page tab: selected while its pane shows, and its one action selects it as a
// click does. The quit row is a push button. Their tile and title are the row's own text, not
// children of their own.
class SidebarRowAccessible final : public QAccessibleWidget
{
public:
    explicit SidebarRowAccessible(SidebarRow *row)
        : QAccessibleWidget(row, row->isHighlightable() ? QAccessible::PageTab : QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (row()->isHighlightable()) {
            state.selectable = true;
            state.selected = row()->isChecked();
        }
        return state;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && row()->isEnabled())
            row()->click();
    }

private:
    SidebarRow *row() const { return static_cast<SidebarRow *>(widget()); }
};

QAccessibleInterface *sidebarAccessibleFactory(const QString &, QObject *object)
{
    if (auto *row = dynamic_cast<SidebarRow *>(object))
        return new SidebarRowAccessible(row);
    if (auto *tabs = dynamic_cast<SidebarTabs *>(object))
        return new QAccessibleWidget(tabs, QAccessible::PageTabList);
    return nullptr;
}

// A plain panel painted in one colour (the sidebar) or a rule.
class FilledView final : public QWidget
{
public:
    FilledView(QColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// The scroll area's content: the page column, at most 640 wide, centred; as high as the column needs
// at that width (so the scroll area scrolls exactly its content).
class PageCanvas final : public QWidget
{
public:
    PageCanvas(QWidget *column, int maximumWidth)
        : m_column(column)
        , m_maximumWidth(maximumWidth)
    {
        column->setParent(this);
        // The scroll area asks the policy, not hasHeightForWidth(), whether to make the canvas as
        // tall as its width needs: without the flag a long pane is cut off instead of scrolling.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {m_maximumWidth, heightForWidth(m_maximumWidth)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int columnWidth = std::min(width, m_maximumWidth);
        return m_column->hasHeightForWidth() ? m_column->heightForWidth(columnWidth)
                                             : m_column->sizeHint().height();
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            placeColumn();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent *) override { placeColumn(); }

private:
    void placeColumn()
    {
        const int columnWidth = std::min(width(), m_maximumWidth);
        m_column->setGeometry((width() - columnWidth) / 2, 0, columnWidth,
                              std::max(height(), heightForWidth(width())));
    }

    QWidget *m_column;
    int m_maximumWidth;
};

} // namespace

SettingsView::SettingsView(SettingsPane initial, SettingsNavigation &navigation, SettingsEnvironment environment,
                           QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_env(std::move(environment))
    , m_selected(initial)
{
    Q_ASSERT(m_env.appState && m_env.settings && m_env.scheduler);
    QAccessible::installFactory(sidebarAccessibleFactory);
    setMinimumSize(minimumWindowSize);
    setAttribute(Qt::WA_OpaquePaintEvent);
    applyTint();

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The sidebar.
    auto *sidebar = new FilledView(AppPalette::sidebarFill(), this);
    sidebar->setFixedWidth(sidebarWidth);
    auto *rows = new QVBoxLayout(sidebar);
    rows->setContentsMargins(10, 12, 10, 12);
    rows->setSpacing(2);
    auto *tabs = new SidebarTabs(sidebar);
    auto *tabRows = new QVBoxLayout(tabs);
    tabRows->setContentsMargins(0, 0, 0, 0);
    tabRows->setSpacing(2);
    for (SettingsPane pane : allSettingsPanes()) {
        auto *row = new SidebarRow(systemImage(pane), tint(pane), title(pane), true, tabs);
        connect(row, &QAbstractButton::clicked, this, [this, pane] { selectPane(pane); });
        tabRows->addWidget(row);
        m_rows.append(row);
    }
    rows->addWidget(tabs);
    rows->addStretch(1);
    m_quit = new SidebarRow(u"power"_s, systemColor(SystemColor::red), u"Quit Orbelle"_s, false, sidebar);
    connect(m_quit, &QAbstractButton::clicked, this, [this] {
        if (m_env.quit)
            m_env.quit();
    });
    rows->addWidget(m_quit);
    root->addWidget(sidebar);

    // The rule.
    auto *rule = new FilledView(AppPalette::divider(), this);
    rule->setFixedWidth(1);
    root->addWidget(rule);

    // The page: a column at most 640 wide, centred at the top of the scroll area.
    m_page = new QScrollArea(this);
    m_page->setFrameShape(QFrame::NoFrame);
    m_page->setWidgetResizable(true);
    m_page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_page->viewport()->setAutoFillBackground(false);
    // Tab goes from control to control; the page itself is no stop of it (a focused control is
    // scrolled into view). A click on the page gives it the keys that scroll it (Page Down, End).
    m_page->setFocusPolicy(Qt::ClickFocus);
    auto *column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(28, 40, 28, 24);
    m_column->setSpacing(18);
    m_header = new QLabel(column);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setFont(IslandFont::system(24, QFont::Bold, IslandFont::Design::rounded));
    SettingsText::setColor(m_header, AppPalette::primaryText());
    m_column->addWidget(m_header);
    m_column->addStretch(1);
    auto *canvas = new PageCanvas(column, pageMaximumWidth);
    m_page->setWidget(canvas);
    root->addWidget(m_page, 1);

    // Escape and Ctrl+W close the window (it is hidden and kept), wherever its focus is.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // Only what is on top closes: while a picker's list is open, those keys close the list, and
    // the picker keeps the focus and its value. The list is a window of its own that the key
    // reaches before (and, unhandled, besides) the shortcuts above, so the key is taken here.
    qApp->installEventFilter(this);

    connect(&m_navigation, &SettingsNavigation::requestedChanged, this, &SettingsView::consumeRequest);
    connect(m_env.appState, &AppState::islandAccentChanged, this, &SettingsView::applyTint);

    // The first pane, shown even though it "is" the selected one already.
    m_selected = initial;
    m_header->setText(title(initial));
    // The page takes the focus on a click: a screen reader names it by its pane.
    m_page->setAccessibleName(title(initial));
    m_content = buildPane(initial);
    m_column->insertWidget(1, m_content);
    for (int index = 0; index < m_rows.size(); ++index)
        static_cast<SidebarRow *>(m_rows.at(index))->setSelected(allSettingsPanes().at(index) == initial);
}

SettingsView::~SettingsView() = default;

QAbstractButton *SettingsView::sidebarRow(SettingsPane pane) const
{
    return m_rows.value(allSettingsPanes().indexOf(pane));
}

void SettingsView::selectPane(SettingsPane pane)
{
    if (pane == m_selected && m_content)
        return;
    m_selected = pane;
    for (int index = 0; index < m_rows.size(); ++index)
        static_cast<SidebarRow *>(m_rows.at(index))->setSelected(allSettingsPanes().at(index) == pane);
    m_header->setText(title(pane));
    m_page->setAccessibleName(title(pane));
    setUpdatesEnabled(false);
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = buildPane(pane);
    m_column->insertWidget(1, m_content);
    m_page->verticalScrollBar()->setValue(0);
    applyTint();
    setUpdatesEnabled(true);
}

QWidget *SettingsView::buildPane(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::general: return new GeneralSettingsView(m_env);
    case SettingsPane::clipboard: return new ModuleSettingsView(m_env);
    case SettingsPane::appearance: return new AppearanceSettingsView(m_env);
    case SettingsPane::advanced: return new AdvancedSettingsView(m_env);
    }
    return new QWidget;
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    QWidget *popup = QApplication::activePopupWidget();
    auto *picker = popup ? qobject_cast<QComboBox *>(popup->parentWidget()) : nullptr;
    if (!picker || !isAncestorOf(picker))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QKeyCombination pressed = key->keyCombination();
    if (pressed != QKeyCombination(Qt::Key_Escape) && pressed != QKeyCombination(Qt::CTRL | Qt::Key_W))
        return QWidget::eventFilter(watched, event);
    // Accepting the override keeps the window's shortcuts from the key; the press then closes
    // the list alone.
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        picker->hidePopup();
        picker->setFocus(Qt::PopupFocusReason);
    }
    return true;
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    consumeRequest();
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppPalette::background());
}

void SettingsView::consumeRequest()
{
    if (const auto pane = m_navigation.requested()) {
        selectPane(*pane);
        m_navigation.setRequested(std::nullopt);
    }
}

QPalette SettingsView::darkPalette(const QColor &tint)
{
    return AppStyle::palette(tint);
}

void SettingsView::applyTint()
{
    const QColor tint = color(m_env.appState->islandAccent());
    if (palette().color(QPalette::Highlight) == tint && palette().color(QPalette::Window) == AppPalette::background())
        return;
    setPalette(darkPalette(tint));
}
