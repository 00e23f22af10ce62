/*
 * Looks up displays by id or by pointer, lists the display choices and derives the notch from a
 * display's two top side areas. Each lookup walks a fresh list from ScreenList and returns a copy,
 * or an empty optional for no match.
 */
#include "App/Island/ScreenDetector.h"

using namespace Qt::StringLiterals;

namespace ScreenDetector {

QList<ScreenOption> options(const ScreenList &screens)
{
    const QList<DisplayScreen> all = screens.screens();
    QList<ScreenOption> result{{QString(), u"Automatic"_s}};
    if (all.size() > 1)
        result.append({u"all"_s, u"All Displays"_s});
    for (const DisplayScreen &screen : all) {
        // An empty id would read as Automatic, so a display without one can't be offered.
        if (screen.id.isEmpty())
            continue;
        QString name = screen.localizedName;
        if (name.isEmpty()) {
            name = u"Display ("_s + QString::number(qint64(screen.frame.width())) + u'\u00D7'
                + QString::number(qint64(screen.frame.height())) + u')';
        }
        if (screen.hasNotch())
            name += u" \u2014 notch"_s;
        result.append({screen.id, name});
    }
    return result;
}

std::optional<DisplayScreen> screenWithID(const ScreenList &screens, const QString &id)
{
    // Without this, an empty id would match the first display that has none.
    if (id.isEmpty())
        return std::nullopt;
    const QList<DisplayScreen> all = screens.screens();
    for (const DisplayScreen &screen : all) {
        if (screen.id == id)
            return screen;
    }
    return std::nullopt;
}

std::optional<DisplayScreen> screenUnderMouse(const ScreenList &screens)
{
    const QPointF mouse = screens.mouseLocation();
    const QList<DisplayScreen> all = screens.screens();
    for (const DisplayScreen &screen : all) {
        if (screen.contains(mouse))
            return screen;
    }
    return std::nullopt;
}

std::optional<QRectF> notchRect(const DisplayScreen &screen)
{
    if (!screen.hasNotch())
        return std::nullopt;
    // The hasNotch() check must come first: both areas are optionals and are dereferenced
    // unchecked here.
    const QRectF &left = *screen.auxiliaryTopLeftArea;
    const QRectF &right = *screen.auxiliaryTopRightArea;
    const qreal height = std::max(left.height(), right.height());
    // A frame 1512 wide with side areas of 656 each gives a notch 200 wide, starting 656 from the
    // left edge.
    return QRectF(screen.frame.left() + left.width(), screen.frame.top(),
                  screen.frame.width() - left.width() - right.width(), height);
}

std::optional<QString> screenID(const DisplayScreen &screen)
{
    if (screen.id.isEmpty())
        return std::nullopt;
    return screen.id;
}

} // namespace ScreenDetector
