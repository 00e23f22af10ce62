/*
 * Builds display descriptions from plain numbers and picks the main one from the list last set.
 * The list and the main id are both stored before the signal goes out, so receivers already see
 * the new state.
 */
#include "App/Platform/fake/FakeScreenList.h"

std::optional<DisplayScreen> FakeScreenList::mainScreen() const
{
    for (const DisplayScreen &screen : m_screens) {
        // An empty main id matches no display, not even one whose own id is empty.
        if (!m_mainID.isEmpty() && screen.id == m_mainID)
            return screen;
    }
    if (m_screens.isEmpty())
        return std::nullopt;
    return m_screens.first();
}

void FakeScreenList::setScreens(QList<DisplayScreen> screens, const QString &mainID)
{
    m_screens = std::move(screens);
    m_mainID = mainID;
    Q_EMIT screensChanged();
}

DisplayScreen FakeScreenList::plain(const QString &id, QRectF frame, const QString &name)
{
    DisplayScreen screen;
    screen.id = id;
    screen.localizedName = name;
    screen.frame = frame;
    return screen;
}

DisplayScreen FakeScreenList::notched(const QString &id, QRectF frame, qreal notchLeft, qreal notch,
                                      qreal height, std::optional<qreal> rightHeight,
                                      const QString &name)
{
    DisplayScreen screen = plain(id, frame, name);
    // The right area starts where the notch ends and runs to the frame's edge: with left 0,
    // notchLeft 600 and notch 200 it starts at 800, and is 600 wide on a 1400 wide frame.
    const qreal rightStart = frame.left() + notchLeft + notch;
    screen.auxiliaryTopLeftArea = QRectF(frame.left(), frame.top(), notchLeft, height);
    screen.auxiliaryTopRightArea =
        QRectF(rightStart, frame.top(), frame.right() - rightStart, rightHeight.value_or(height));
    return screen;
}
