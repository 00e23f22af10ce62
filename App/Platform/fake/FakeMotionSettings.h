#pragma once

#include "App/Platform/SystemMotionSettings.h"

// System motion flags set by the test; counts how often they were read.
class FakeMotionSettings final : public SystemMotionSettings
{
    Q_OBJECT
public:
    using SystemMotionSettings::SystemMotionSettings;

    bool isLowPowerModeEnabled() const override { ++m_reads; return lowPowerMode; }
    bool reduceMotionEnabled() const override { ++m_reads; return reduceMotion; }
    int reads() const { return m_reads; }

    bool lowPowerMode = false;
    bool reduceMotion = false;

private:
    mutable int m_reads = 0;
};
