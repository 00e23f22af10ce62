#pragma once

#include <QObject>

// The feedback patterns a trackpad can play.
enum class HapticPattern { generic, alignment, levelChange };

// Haptic feedback on the pointing device, performed at once. The Linux desktop offers no haptic
// device to an application, so this base class is the backend here and performs nothing; the fake
// records what was asked. Main thread only.
class HapticPerformer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False here: nothing is felt. Callers still ask, so that a device-backed performer needs no
    // change in them.
    virtual bool isAvailable() const { return false; }
    virtual void perform(HapticPattern pattern) { Q_UNUSED(pattern); }
};
