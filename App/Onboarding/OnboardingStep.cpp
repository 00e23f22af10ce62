/*
 * Lists the setup steps in walking order and gives each the text name used in logs.
 */
#include "App/Onboarding/OnboardingStep.h"

using namespace Qt::StringLiterals;

QList<OnboardingStep> allOnboardingSteps()
{
    return {OnboardingStep::welcome, OnboardingStep::permissions, OnboardingStep::shortcuts, OnboardingStep::ready};
}

QString rawValue(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome: return u"welcome"_s;
    case OnboardingStep::permissions: return u"permissions"_s;
    case OnboardingStep::shortcuts: return u"shortcuts"_s;
    case OnboardingStep::ready: return u"ready"_s;
    }
    // Reached only by a value outside the enumerators; a new step needs its own case above.
    return {};
}
