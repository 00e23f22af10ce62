#pragma once

#include <QApplication>
#include <QString>

#include <chrono>

// Milliseconds on the steady clock since `start`.
inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// An application that times every event the main thread hands to an object, outermost only: the
// longest such step is what input or a frame could have waited for.
class MeteredApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;

    double longestStepMs = 0;
    // With `namesSteps`, what the longest step was: the receiver's class and the event type. Off
    // unless asked for, so that a step costs nothing more than its timing.
    bool namesSteps = false;
    QString longestStep;

private:
    int m_depth = 0;
};
