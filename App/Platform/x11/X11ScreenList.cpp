/*
 * Reads the connected displays from Qt and turns each QScreen into a DisplayScreen on request;
 * nothing is cached between calls. Changes take a separate path: the application's signals and
 * each screen's geometry signal start one shared timer, whose timeout emits screensChanged, so
 * listeners then ask for the list again.
 */
#include "App/Platform/x11/X11ScreenList.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

X11ScreenList::X11ScreenList(QObject *parent)
    : ScreenList(parent)
{
    // One reconfiguration moves, resizes, adds and removes several screens at once: answer once.
    m_coalesce.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, and start() on a pending
    // timer only restarts it, so a burst of signals ends in one timeout.
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, &ScreenList::screensChanged);
    if (!qGuiApp)
        return;
    const auto changed = [this] { m_coalesce.start(); };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, changed](QScreen *screen) {
        watch(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    const auto all = QGuiApplication::screens();
    // screenAdded reports later screens only, so those already present are watched here.
    for (QScreen *screen : all)
        watch(screen);
}

void X11ScreenList::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { m_coalesce.start(); });
}

QString X11ScreenList::displayID(const QString &outputName, const QString &serialNumber)
{
    if (outputName.isEmpty())
        return {};
    quint32 hash = 2166136261u;
    // The NUL keeps the two parts apart: without it "DP-1" with "23" and "DP-12" with "3" would
    // hash alike.
    const QByteArray bytes = outputName.toUtf8() + '\0' + serialNumber.toUtf8();
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return QString::number(hash);
}

DisplayScreen X11ScreenList::describe(const QScreen *screen)
{
    DisplayScreen result;
    result.id = displayID(screen->name(), screen->serialNumber());
    const QString maker = screen->manufacturer().trimmed();
    const QString model = screen->model().trimmed();
    // "ACME" with "Acme 27" gives "Acme 27", not the maker twice. An empty maker matches any
    // model, and an empty model leaves the maker alone.
    result.localizedName = model.startsWith(maker, Qt::CaseInsensitive)
        ? model
        : QStringList{maker, model}.join(u' ').trimmed();
    result.frame = QRectF(screen->geometry());
    return result;
}

QList<DisplayScreen> X11ScreenList::screens() const
{
    QList<DisplayScreen> result;
    if (!qGuiApp)
        return result;
    const auto all = QGuiApplication::screens();
    result.reserve(all.size());
    for (const QScreen *screen : all)
        result.append(describe(screen));
    return result;
}

std::optional<DisplayScreen> X11ScreenList::mainScreen() const
{
    const QScreen *primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    // Qt keeps a placeholder screen while no output is connected: it is no display.
    if (!primary || primary->geometry().isEmpty() || QGuiApplication::screens().isEmpty())
        return std::nullopt;
    return describe(primary);
}

QPointF X11ScreenList::mouseLocation() const
{
    return QPointF(QCursor::pos());
}
