/*
 * Builds the Appearance pane once, in the constructor, and afterwards only repaints it. The
 * intensity, reduce-motion and bounce controls are tied to their settings through bindings, while
 * a swatch click goes to AppState, whose change signal runs the refresh callback that marks the
 * chosen swatch and recolours both Reset buttons. The reset methods likewise write to AppState or
 * its settings and leave the controls alone, so a value takes the same way to the screen whoever
 * changed it.
 */
#include "App/Settings/AppearanceSettingsView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "App/Shell/AnimationLevel.h"
#include "App/Shell/IslandAccent.h"
#include "App/Platform/AppSettings.h"
#include "App/Settings/AccentSwatch.h"
#include "App/Settings/SettingGroup.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingRowDivider.h"
#include "App/Settings/SettingToggleRow.h"
#include "App/Settings/SettingsTextButton.h"
#include "App/Settings/StepperField.h"
#include "App/Island/AppState.h"

using namespace Qt::StringLiterals;

namespace {

SettingRow::Layout rowLayout(bool alignTop)
{
    // Only the swatch row passes true for alignTop; the picker and stepper rows pass false.
    SettingRow::Layout layout;
    layout.verticalInset = 12;
    layout.alignTop = alignTop;
    layout.minimumGap = 12;
    return layout;
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(SettingsEnvironment environment, QWidget *parent)
    : SettingsPage(std::move(environment), parent)
{
    // The constructor's parameter hides the method of the same name and has already been handed to
    // the base, so this-> is needed to reach the page's own environment.
    AppState *appState = this->environment().appState;
    AppSettings &settings = appState->settings();
    // The highlight colour isn't listed here because its changes arrive through
    // islandAccentChanged, connected below.
    watch({&settings.animationLevel, &settings.reduceMotion, &settings.bounceAmount});
    const QColor accentColour = color(appState->islandAccent());

    // Highlight.
    m_highlightReset = new SettingsTextButton(u"Reset"_s, accentColour, this);
    // Both Reset buttons show the same word, so the accessible names are what tells them apart for
    // a screen reader.
    m_highlightReset->setAccessibleName(u"Reset highlight color"_s);
    m_highlightReset->setAccessibleDescription(u"Sets the highlight color back to its default"_s);
    connect(m_highlightReset, &QAbstractButton::clicked, this, &AppearanceSettingsView::resetHighlight);
    SettingGroup *highlight = addSection(u"Highlight"_s, m_highlightReset);
    auto *swatches = new AccentSwatchGroup(u"Highlight color"_s);
    auto *swatchRow = new QHBoxLayout(swatches);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(7);
    for (IslandAccent accent : allIslandAccents()) {
        auto *swatch = new AccentSwatch(accent, swatches);
        // The accent is captured by value: it is the loop's variable and is gone by the time
        // anyone clicks.
        connect(swatch, &QAbstractButton::clicked, this, [appState, accent] { appState->setIslandAccent(accent); });
        swatchRow->addWidget(swatch);
        m_swatches.append(swatch);
    }
    highlight->add(new SettingRow(u"Highlight color"_s, u"The selected card, buttons and fields in the island"_s,
                                  swatches, rowLayout(true)));
    onRefresh([this, appState] {
        for (AccentSwatch *swatch : std::as_const(m_swatches))
            swatch->setChosen(swatch->accent() == appState->islandAccent());
        // Looked up again at each refresh, because accentColour above holds the colour from when
        // the pane was built.
        const QColor accent = color(appState->islandAccent());
        m_highlightReset->setColor(accent);
        // The callback is registered before the Animation section exists, so the button is still
        // null if a refresh runs in between.
        if (m_animationReset)
            m_animationReset->setColor(accent);
    });
    connect(appState, &AppState::islandAccentChanged, this, &SettingsPage::refresh);

    // Animation.
    m_animationReset = new SettingsTextButton(u"Reset"_s, accentColour, this);
    m_animationReset->setAccessibleName(u"Reset animation settings"_s);
    m_animationReset->setAccessibleDescription(u"Sets animation intensity, reduce motion and bounce back to their defaults"_s);
    connect(m_animationReset, &QAbstractButton::clicked, this, &AppearanceSettingsView::resetAnimation);
    SettingGroup *animation = addSection(u"Animation"_s, m_animationReset);

    QList<SettingPicker::Option> levels;
    for (AnimationLevel level : allAnimationLevels())
        levels.append({caption(level), rawValue(level)});
    // Each option carries the level's raw value, the form in which the setting is chosen; the
    // caption is only for display.
    m_intensity = bound(new SettingPicker(
        levels,
        choiceBindingOf(settings.animationLevel),
        120));
    m_intensity->setAccessibleName(u"Animation intensity"_s);
    animation->add(new SettingRow(u"Animation intensity"_s, u"Controls island motion and transition strength"_s,
                                  m_intensity, rowLayout(false)));
    animation->add(new SettingRowDivider);
    m_reduceMotion = bound(new SettingToggleRow(
        u"Reduce motion"_s, u"Simplify island transitions and content swaps"_s,
        bindingOf(settings.reduceMotion)));
    animation->add(m_reduceMotion);
    animation->add(new SettingRowDivider);
    // The limits come from the setting's own range, so the stepper and the setting agree on them;
    // bounceAmount therefore has to be declared with a range.
    m_bounce = bound(new StepperField(
        bindingOf(settings.bounceAmount),
        bounceStep, settings.bounceAmount.range()->lower, settings.bounceAmount.range()->upper,
        &AppearanceSettingsView::bounceLabel));
    m_bounce->setAccessibleName(u"Bounce"_s);
    animation->add(new SettingRow(u"Bounce"_s, u"Spring bounce for compact ↔ expanded transitions"_s, m_bounce,
                                  rowLayout(false)));
    // Takes up the spare height, so the sections stay together at the top.
    column()->addStretch(1);
}

QString AppearanceSettingsView::bounceLabel(double value)
{
    // For example 0.125 gives 12.5 and reads "13%"; -0.004 gives -0.4, which rounds to -0, and
    // adding 0.0 makes that a plain 0.
    const double percent = std::round(value * 100) + 0.0;   // halves away from zero; no "-0"
    // NaN and infinity pass through std::round unchanged, so one test after the arithmetic catches
    // them and also a product that overflowed.
    if (!std::isfinite(percent))
        return u"—"_s;
    return QString::number(percent, 'f', 0) + u'%';
}

void AppearanceSettingsView::resetHighlight()
{
    // The default is stored as a raw value, so it is turned back into an accent first; if it names
    // none, the value-initialised accent is used. Going through setIslandAccent makes this the
    // same step as clicking a swatch.
    AppState *appState = environment().appState;
    appState->setIslandAccent(fromRawValue<IslandAccent>(appState->settings().islandAccent.defaultValue())
                                  .value_or(IslandAccent{}));
}

void AppearanceSettingsView::resetAnimation()
{
    AppSettings &settings = environment().appState->settings();
    settings.animationLevel.set(settings.animationLevel.defaultValue());
    settings.reduceMotion.set(settings.reduceMotion.defaultValue());
    settings.bounceAmount.set(resetBounce);
}
