#pragma once

#include "App/Platform/ScreenList.h"

#include <QTimer>

class QScreen;

// The displays from QScreen. Each display's identity is a hash of its output name (the RandR
// output: "DP-1") and its monitor's serial number, so that it survives restarts and replugging
// into the same port, and two monitors of the same model on two ports differ. No display has a
// notch. Needs a QGuiApplication.
class X11ScreenList final : public ScreenList
{
    Q_OBJECT
public:
    explicit X11ScreenList(QObject *parent = nullptr);

    QList<DisplayScreen> screens() const override;
    std::optional<DisplayScreen> mainScreen() const override;
    QPointF mouseLocation() const override;

    // The identity of an output with this name and serial: FNV-1a over both, as decimal text;
    // empty when the output has no name.
    static QString displayID(const QString &outputName, const QString &serialNumber);
    static DisplayScreen describe(const QScreen *screen);

private:
    void watch(QScreen *screen);

    QTimer m_coalesce;
};
