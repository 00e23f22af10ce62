#include "App/Island/IslandFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace {

// Logical dots per inch of the primary screen, read once (96 without a screen).
qreal logicalDpi()
{
    static const qreal dpi = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const qreal value = screen ? screen->logicalDotsPerInchY() : 96.0;
        return value > 0 ? value : 96.0;
    }();
    return dpi;
}

} // namespace

QFont IslandFont::system(qreal points, QFont::Weight weight, Design design)
{
    // Fonts are asked for at every drawing of every card: keep the few distinct ones.
    static QHash<quint64, QFont> cache;
    const quint64 key = (quint64(qRound(points * 100)) << 20) | (quint64(weight) << 4) | quint64(design);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QFont font = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                              : QGuiApplication::font();
    font.setPointSizeF(points * 72.0 / logicalDpi());
    font.setWeight(weight);
    return *cache.insert(key, font);
}
