#pragma once

#include <QList>

#include "App/Settings/SettingsPage.h"

class AccentSwatch;
class SettingPicker;
class SettingToggleRow;
class SettingsTextButton;
class StepperField;

// The Appearance pane: the island's highlight colour, and how the island moves (intensity, reduce
// motion, spring bounce). It owns no setting: every control reads and writes AppState, which
// stores the value and which the island reads at its next drawing or animation.
class AppearanceSettingsView final : public SettingsPage
{
    Q_OBJECT
public:
    static constexpr double bounceStep = 0.05;
    // What the Animation "Reset" restores: not the first-run 0.12 but a livelier 0.25.
    static constexpr double resetBounce = 0.25;

    explicit AppearanceSettingsView(SettingsEnvironment environment, QWidget *parent = nullptr);

    // The bounce as a whole percentage, halves away from zero: 0.12 reads "12%".
    static QString bounceLabel(double value);

    void resetHighlight();
    void resetAnimation();

    const QList<AccentSwatch *> &swatches() const { return m_swatches; }
    SettingPicker *intensityPicker() const { return m_intensity; }
    SettingToggleRow *reduceMotionRow() const { return m_reduceMotion; }
    StepperField *bounceStepper() const { return m_bounce; }
    SettingsTextButton *highlightResetButton() const { return m_highlightReset; }
    SettingsTextButton *animationResetButton() const { return m_animationReset; }

private:
    QList<AccentSwatch *> m_swatches;
    SettingPicker *m_intensity = nullptr;
    SettingToggleRow *m_reduceMotion = nullptr;
    StepperField *m_bounce = nullptr;
    SettingsTextButton *m_highlightReset = nullptr;
    SettingsTextButton *m_animationReset = nullptr;
};
