#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "App/Onboarding/OnboardingPermissionsViewModel.h"
#include "App/Onboarding/OnboardingStep.h"
#include "App/Onboarding/PermissionsScreen.h"
#include "App/Platform/Scheduler.h"
#include "App/Shell/ClipboardHotKeyPreset.h"

class OnboardingBackdrop;
class ReadyScreen;
class StepDots;

// The setup window's content, 680 x 560: the backdrop, the current step's screen, and the page
// dots under it. The step changes only through go() (sliding the new screen in from the side it
// lies on and the old one out the other way, both fading) and the flow ends only through finish(),
// which runs onComplete once, 0.4 s later. Motion follows the island's animation settings: under
// reduced motion screens only cross-fade and nothing breathes.
//
// Owns the permissions model: it is read when the view shows, on every activation of the app, and
// once a second while the view shows.
class OnboardingView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int viewWidth = 680;
    static constexpr int viewHeight = 560;
    static constexpr std::chrono::milliseconds finishDelay{400};

    struct Environment
    {
        OnboardingPermissionsViewModel::Environment permissions;   // the model's collaborators
        Scheduler *scheduler = nullptr;                            // required: finish's delay
        PermissionActions actions;
        // The palette's hot key as stored now; none: the setting's default.
        std::function<ClipboardHotKeyPreset()> hotKey;
        // Whether motion is to be kept down now (asked at each change); none: full motion.
        std::function<bool()> reducedMotion;
    };

    OnboardingView(const Environment &environment, std::function<void()> onComplete,
                   std::function<void()> onOpenSettings, QWidget *parent = nullptr);
    ~OnboardingView() override;

    OnboardingStep step() const { return m_step; }
    OnboardingStep previousStep() const { return m_previousStep; }
    bool isLaunching() const { return m_launching; }

    // Shows `target` (also when it is the step already shown).
    void go(OnboardingStep target);
    // Starts finishing: once only; onComplete runs finishDelay later.
    void finish();

    // Where screens come from and go to: forward steps come in from the trailing edge and leave
    // towards the leading one; backward steps the other way.
    enum class Edge { leading, trailing };
    struct StepTransition
    {
        Edge insertionFrom;
        Edge removalTowards;
        friend bool operator==(const StepTransition &, const StepTransition &) = default;
    };
    static StepTransition stepTransition(OnboardingStep step, OnboardingStep previousStep);

    OnboardingPermissionsViewModel &permissions() { return m_permissions; }
    QWidget *currentScreen() const { return m_screen; }
    StepDots *stepDots() const { return m_dots; }
    bool isTransitioning() const;
    // Ends a running transition at once (its end state).
    void finishTransition();

Q_SIGNALS:
    // A step's screen is in place and usable (after its transition).
    void stepShown(OnboardingStep step);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class TransitionOverlay;

    QWidget *makeScreen(OnboardingStep step);
    // Gives the keyboard to the current step's main button.
    void focusMainButton();
    bool reducedMotion() const;

    Environment m_env;
    std::function<void()> m_onComplete;
    std::function<void()> m_onOpenSettings;
    OnboardingPermissionsViewModel m_permissions;
    OnboardingStep m_step = OnboardingStep::welcome;
    OnboardingStep m_previousStep = OnboardingStep::welcome;
    bool m_launching = false;
    ScheduledWork m_finishWork;

    OnboardingBackdrop *m_backdrop;
    QWidget *m_stage;
    StepDots *m_dots;
    QPointer<QWidget> m_screen;
    QPointer<ReadyScreen> m_readyScreen;
    TransitionOverlay *m_overlay;
};
