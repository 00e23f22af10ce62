#pragma once

#include <QList>
#include <QString>

// The steps of the first-run setup, in the order they are walked; steps compare by that order.
enum class OnboardingStep { welcome, permissions, shortcuts, ready };

QList<OnboardingStep> allOnboardingSteps();
QString rawValue(OnboardingStep step);
