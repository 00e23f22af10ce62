#include "App/Settings/SettingsView.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include "App/Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace {
constexpr SettingsPane panes[] = {SettingsPane::general, SettingsPane::clipboard,
                                  SettingsPane::appearance, SettingsPane::advanced};
}

SettingsView::SettingsView(SettingsPane initial, SettingsNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_selected(initial)
    , m_tabs(new QTabBar(this))
    , m_body(new QLabel(this))
{
    for (SettingsPane pane : panes)
        m_tabs->addTab(title(pane));
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_body, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < int(std::size(panes)))
            selectPane(panes[index]);
    });
    connect(&m_navigation, &SettingsNavigation::requestedChanged, this, &SettingsView::consumeRequest);
    selectPane(initial);
}

void SettingsView::selectPane(SettingsPane pane)
{
    m_selected = pane;
    const int index = int(std::find(std::begin(panes), std::end(panes), pane) - std::begin(panes));
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_body->setText(u"%1 settings are kept in %2."_s.arg(title(pane), UserDefaults::standardFilePath()));
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    consumeRequest();
}

void SettingsView::consumeRequest()
{
    if (const auto pane = m_navigation.requested()) {
        selectPane(*pane);
        m_navigation.setRequested(std::nullopt);
    }
}
