#pragma once

#include <QObject>

// The system's own reasons to keep motion down. Read afresh on every call (cheap enough for each
// state change, not meant for every frame). Main thread only.
class SystemMotionSettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A battery-saving mode that asks apps to animate less.
    virtual bool isLowPowerModeEnabled() const = 0;
    // The desktop's switch that turns animations off.
    virtual bool reduceMotionEnabled() const = 0;
};
