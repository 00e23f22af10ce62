#pragma once

#include <QWidget>

#include "App/Settings/AppPalette.h"
#include "App/Settings/SettingsEnvironment.h"
#include "App/Settings/SettingsPane.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The settings window's root view: a 210-point sidebar listing the panes with the quit row at its
// foot, a 1-point rule, and a scrolling page that shows the selected pane under its title. The
// page column is at most 640 points wide, centred. Each pane is built afresh whenever it is
// selected, so it starts from its initial state (and the login item or the displays are read
// again); selecting the pane already shown changes nothing.
//
// A pane someone asked for (SettingsNavigation) is taken when the view comes on screen and at
// every change of the request; taking it sets the request back to none.
//
// Escape and Ctrl+W close the window. Tab walks the sidebar's rows, the quit row, then the pane's
// controls in reading order.
//
// Always dark: the view sets its own palette, with the stored highlight colour as the tint of its
// switches, read again at every change of pane and of the highlight.
class SettingsView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 210;
    static constexpr QSize minimumWindowSize{760, 540};
    static constexpr QSize idealSize{860, 640};
    static constexpr int pageMaximumWidth = 640;

    SettingsView(SettingsPane initial, SettingsNavigation &navigation, SettingsEnvironment environment,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsPane selectedPane() const { return m_selected; }
    // Shows `pane`, built afresh, unless it is already shown.
    void selectPane(SettingsPane pane);

    // The parts, for tests and accessibility.
    QAbstractButton *sidebarRow(SettingsPane pane) const;
    QAbstractButton *quitButton() const { return m_quit; }
    QWidget *paneContent() const { return m_content; }
    QLabel *paneHeader() const { return m_header; }
    QScrollArea *page() const { return m_page; }
    const SettingsEnvironment &environment() const { return m_env; }

    QSize sizeHint() const override { return idealSize; }

    // The dark palette of the settings window, with `tint` as the highlight.
    static QPalette darkPalette(const QColor &tint);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void consumeRequest();
    void applyTint();
    QWidget *buildPane(SettingsPane pane);

    SettingsNavigation &m_navigation;
    SettingsEnvironment m_env;
    SettingsPane m_selected;
    QList<QAbstractButton *> m_rows;
    QAbstractButton *m_quit = nullptr;
    QScrollArea *m_page = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_header = nullptr;
    QWidget *m_content = nullptr;
};
