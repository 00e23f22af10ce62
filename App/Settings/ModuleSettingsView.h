#pragma once

#include "App/Settings/SettingsPage.h"

// The Clipboard pane's wrapper.
class ModuleSettingsView final : public SettingsPage
{
    Q_OBJECT
public:
    explicit ModuleSettingsView(SettingsEnvironment environment, QWidget *parent = nullptr);
};
