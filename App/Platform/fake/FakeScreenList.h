#pragma once

#include "App/Platform/ScreenList.h"

// Displays the test describes, notched ones included, and a pointer it moves.
class FakeScreenList final : public ScreenList
{
    Q_OBJECT
public:
    using ScreenList::ScreenList;

    QList<DisplayScreen> screens() const override { return m_screens; }
    std::optional<DisplayScreen> mainScreen() const override;
    QPointF mouseLocation() const override { return m_mouse; }

    // Replaces the displays and emits screensChanged(). The main display is the one with
    // `mainID`, else the first.
    void setScreens(QList<DisplayScreen> screens, const QString &mainID = {});
    void setMouseLocation(QPointF location) { m_mouse = location; }

    // A display without a notch.
    static DisplayScreen plain(const QString &id, QRectF frame, const QString &name = {});
    // A display whose top edge holds a notch `notch` wide and `height` high, `notchLeft` from the
    // display's left edge; the two side areas are `height` and `rightHeight` (default: the same) high.
    static DisplayScreen notched(const QString &id, QRectF frame, qreal notchLeft, qreal notch,
                                 qreal height, std::optional<qreal> rightHeight = {},
                                 const QString &name = {});

private:
    QList<DisplayScreen> m_screens;
    QString m_mainID;
    QPointF m_mouse;
};
