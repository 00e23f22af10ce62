/*
 * Works out the notch as the gap between a display's side areas: 1512 wide with 660 on both sides
 * leaves 192.
 */
#include "App/Island/IslandMetrics.h"

#include "App/Platform/ScreenList.h"

#include <algorithm>

std::optional<QSizeF> IslandMetrics::measureNotch(const DisplayScreen &screen)
{
    if (!screen.hasNotch())
        return std::nullopt;
    const QRectF &left = *screen.auxiliaryTopLeftArea;
    const QRectF &right = *screen.auxiliaryTopRightArea;
    return QSizeF(screen.frame.width() - left.width() - right.width(),
                  std::max(left.height(), right.height()));
}
