#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// The first-run setup window (680 x 560, kept when closed). It calls onComplete once, when the
// user finishes the last step, and onOpenSettings when the user asks for the settings. The app
// delegate sizes, centres and shows the window.
//
// A minimal form: one step that says what the app does, with "Open Settings" and "Get Started".
class OnboardingWindowController final : public QObject
{
    Q_OBJECT
public:
    OnboardingWindowController(std::function<void()> onComplete, std::function<void()> onOpenSettings,
                               QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    QWidget *window() const { return m_window; }
    // What the last step's button does.
    void complete();

private:
    std::function<void()> m_onComplete;
    std::function<void()> m_onOpenSettings;
    QPointer<QWidget> m_window;
    bool m_completed = false;
};
