/*
 * Builds a settings pane's column and keeps its controls current. Subclasses add sections and
 * register refreshers; a change in a watched item, or a direct refresh(), then runs the refreshers
 * in the order they were registered.
 */
#include "App/Settings/SettingsPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "App/Platform/AppSettings.h"
#include "App/Settings/SettingGroup.h"
#include "App/Settings/SettingSectionLabel.h"

SettingsPage::SettingsPage(SettingsEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_env(std::move(environment))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(sectionSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void SettingsPage::watch(std::initializer_list<const SettingItem *> items)
{
    // An item passed twice is still connected once, so one change gives one refresh.
    for (const SettingItem *item : items)
        connect(item, &SettingItem::changed, this, &SettingsPage::refresh, Qt::UniqueConnection);
}

void SettingsPage::refresh()
{
    for (const auto &refresher : std::as_const(m_refreshers))
        refresher();
}

SettingGroup *SettingsPage::addSection(const QString &title, QWidget *headerTrailing)
{
    auto *label = new SettingSectionLabel(title, this);
    if (headerTrailing) {
        auto *header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        // The label's stretch of 1 takes the spare width and pushes the trailing widget to the
        // edge.
        header->addWidget(label, 1, Qt::AlignBottom);
        header->addWidget(headerTrailing, 0, Qt::AlignBottom);
        m_column->addLayout(header);
    } else {
        m_column->addWidget(label);
    }
    auto *group = new SettingGroup(this);
    m_column->addWidget(group);
    return group;
}

void SettingsPage::onRefresh(std::function<void()> refresher)
{
    // Runs before it is stored, so its control shows the current value at once. What it captures
    // must live as long as the page.
    refresher();
    m_refreshers.append(std::move(refresher));
}
