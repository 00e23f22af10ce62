#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <initializer_list>

#include "App/Settings/SettingsEnvironment.h"

class QVBoxLayout;
class SettingGroup;
class SettingItem;

// What every settings pane shares: a column of sections (a caption above a group of rows, 16
// points apart) and the re-reading of its bound rows whenever a setting it shows changes, so each
// control shows what its owner holds now, whoever changed it.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sectionSpacing = 16;

    explicit SettingsPage(SettingsEnvironment environment, QWidget *parent = nullptr);

    // Re-reads every bound row.
    void refresh();

protected:
    const SettingsEnvironment &environment() const { return m_env; }
    QVBoxLayout *column() const { return m_column; }
    // A caption and an empty group below it; `headerTrailing` sits at the caption's trailing edge.
    SettingGroup *addSection(const QString &title, QWidget *headerTrailing = nullptr);
    // Runs `refresher` now and at every refresh.
    void onRefresh(std::function<void()> refresher);
    // Refreshes the page after every write of one of `items`: the settings its rows show.
    void watch(std::initializer_list<const SettingItem *> items);
    // A row with a refresh() of its own.
    template <typename Row>
    Row *bound(Row *row)
    {
        onRefresh([row] { row->refresh(); });
        return row;
    }

private:
    SettingsEnvironment m_env;
    QVBoxLayout *m_column;
    QList<std::function<void()>> m_refreshers;
};
