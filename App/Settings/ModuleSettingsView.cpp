#include "App/Settings/ModuleSettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "App/Platform/UserDefaults.h"
#include "App/Settings/SettingsText.h"

using namespace Qt::StringLiterals;

ModuleSettingsView::ModuleSettingsView(SettingsEnvironment environment, QWidget *parent)
    : SettingsPage(std::move(environment), parent)
{
    QLabel *note = SettingsText::makeHint(
        u"The clipboard's settings are kept in %1."_s.arg(UserDefaults::standardFilePath()), this);
    column()->addWidget(note);
    column()->addStretch(1);
}
