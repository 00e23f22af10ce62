/*
 * Hosts the clipboard section edge to edge, passing it the environment and taking over its size
 * policy so that outer layouts treat both alike.
 */
#include "App/Settings/ModuleSettingsView.h"

#include <QVBoxLayout>

#include "App/Settings/ClipboardSettingsSection.h"

ModuleSettingsView::ModuleSettingsView(SettingsEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_section(new ClipboardSettingsSection(std::move(environment), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);
    setSizePolicy(m_section->sizePolicy());
}
