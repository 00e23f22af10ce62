#pragma once

#include <QColor>
#include <QWidget>

#include "App/Settings/AppPalette.h"
#include "App/Settings/SettingsPane.h"

class QTabBar;
class QLabel;

// The settings window's root view: one tab per pane. When shown, and whenever the navigation's
// request changes to a pane, it selects that pane and clears the request.
//
// A minimal form: the panes' controls come with the settings window itself.
class SettingsView final : public QWidget
{
    Q_OBJECT
public:
    SettingsView(SettingsPane initial, SettingsNavigation &navigation, QWidget *parent = nullptr);

    SettingsPane selectedPane() const { return m_selected; }
    void selectPane(SettingsPane pane);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void consumeRequest();

    SettingsNavigation &m_navigation;
    SettingsPane m_selected;
    QTabBar *m_tabs;
    QLabel *m_body;
};
