#pragma once

#include "App/Platform/ScreenCaptureExclusion.h"

// X11: any client can read any window's pixels, so no window can be kept out of a capture. The
// setting stays; this does nothing and says so through isSupported().
class X11ScreenCaptureExclusion final : public ScreenCaptureExclusion
{
    Q_OBJECT
public:
    using ScreenCaptureExclusion::ScreenCaptureExclusion;
    bool isSupported() const override { return false; }
    void setExcluded(QWidget *, bool) override {}
};
