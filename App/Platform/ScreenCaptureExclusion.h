#pragma once

#include <QObject>

class QWidget;

// Keeping windows out of screenshots and screen recordings. Main thread only.
class ScreenCaptureExclusion : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a window can be kept out of captures here at all.
    virtual bool isSupported() const = 0;
    // Keeps `window` out of captures (true) or lets it be captured (false). Does nothing where
    // unsupported.
    virtual void setExcluded(QWidget *window, bool excluded) = 0;
};
