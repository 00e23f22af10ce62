/*
 * Sets up a fixed caption whose title also serves as its accessible name.
 */
#include "App/Settings/SettingSectionLabel.h"

#include "App/Island/IslandFont.h"
#include "App/Settings/SettingsText.h"

SettingSectionLabel::SettingSectionLabel(const QString &title, QWidget *parent)
    : QLabel(title, parent)
{
    // Without this, a title that looks like markup would be rendered as rich text.
    setTextFormat(Qt::PlainText);
    setFont(IslandFont::system(13, QFont::DemiBold));
    SettingsText::setColor(this, SettingsText::primary());
    setContentsMargins(2, 4, 0, 0);
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title);
}
