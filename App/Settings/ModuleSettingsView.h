#pragma once

#include <QWidget>

#include "App/Settings/SettingsEnvironment.h"

class ClipboardSettingsSection;

// The Clipboard pane's wrapper: its whole content is the clipboard section.
class ModuleSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit ModuleSettingsView(SettingsEnvironment environment, QWidget *parent = nullptr);

    ClipboardSettingsSection *section() const { return m_section; }

private:
    ClipboardSettingsSection *m_section;
};
