/*
 * Maps each pane to its stored name, title, symbol and colour, and passes on requests to show a
 * pane. The settings window builds its sidebar from these functions and answers a request by
 * selecting the pane and clearing it.
 */
#include "App/Settings/SettingsPane.h"

#include "App/Content/SystemColor.h"

using namespace Qt::StringLiterals;

std::optional<SettingsPane> settingsPaneFromRawValue(const QString &rawValue)
{
    if (rawValue == u"general")
        return SettingsPane::general;
    // Two names lead to one pane, but rawValue() writes only "clipboard", so "modules" doesn't
    // survive a round trip.
    if (rawValue == u"clipboard" || rawValue == u"modules")
        return SettingsPane::clipboard;
    if (rawValue == u"appearance")
        return SettingsPane::appearance;
    if (rawValue == u"advanced")
        return SettingsPane::advanced;
    return std::nullopt;
}

QString rawValue(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::general: return u"general"_s;
    case SettingsPane::clipboard: return u"clipboard"_s;
    case SettingsPane::appearance: return u"appearance"_s;
    case SettingsPane::advanced: return u"advanced"_s;
    }
    // Reached only by a value outside the enum, since each pane returns above.
    return u"general"_s;
}

QString title(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::general: return u"General"_s;
    case SettingsPane::clipboard: return u"Clipboard"_s;
    case SettingsPane::appearance: return u"Appearance"_s;
    case SettingsPane::advanced: return u"Advanced"_s;
    }
    return u"General"_s;
}

QString systemImage(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::general: return u"gearshape.fill"_s;
    case SettingsPane::clipboard: return u"doc.on.clipboard.fill"_s;
    case SettingsPane::appearance: return u"paintbrush.fill"_s;
    case SettingsPane::advanced: return u"wrench.and.screwdriver.fill"_s;
    }
    return u"gearshape.fill"_s;
}

QColor tint(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::clipboard: return systemColor(SystemColor::blue);
    case SettingsPane::appearance: return systemColor(SystemColor::indigo);
    case SettingsPane::general:
    case SettingsPane::advanced:
        break;
    }
    return systemColor(SystemColor::gray);
}

const QList<SettingsPane> &allSettingsPanes()
{
    // The window matches its sidebar rows to this list by index, so the order must stay the same
    // for the whole run.
    static const QList<SettingsPane> panes{SettingsPane::general, SettingsPane::clipboard,
                                           SettingsPane::appearance, SettingsPane::advanced};
    return panes;
}

void SettingsNavigation::setRequested(std::optional<SettingsPane> pane)
{
    if (m_requested == pane)
        return;
    // Stored before the signal, because the window reads requested() in its slot. Requesting
    // clipboard emits once; the window selects it and sets none, which emits again inside the
    // first call, finds no request and stops there.
    m_requested = pane;
    Q_EMIT requestedChanged();
}
