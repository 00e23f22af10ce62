#include "App/Platform/QtScheduler.h"

#include <QTimerEvent>

QtScheduler::~QtScheduler()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        killTimer(it->timerId);
}

QtScheduler &QtScheduler::main()
{
    // Lives for the process, on the thread that first asks for it (the main thread).
    static QtScheduler *scheduler = new QtScheduler;
    return *scheduler;
}

QDateTime QtScheduler::now() const
{
    return QDateTime::currentDateTimeUtc();
}

int QtScheduler::start(Duration delay, bool repeats, std::function<void()> work)
{
    // Repeating timers allow some slack so the system can bundle wake-ups; one-shot work keeps
    // its deadline.
    const int timerId = startTimer(std::max(delay, Duration(0)),
                                   repeats ? Qt::CoarseTimer : Qt::PreciseTimer);
    if (timerId == 0)
        return 0;
    const int id = m_nextId++;
    m_entries.insert(id, Entry{timerId, repeats,
                               std::make_shared<std::function<void()>>(std::move(work))});
    m_idOfTimer.insert(timerId, id);
    return id;
}

void QtScheduler::stop(int id)
{
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return;
    killTimer(found->timerId);
    m_idOfTimer.remove(found->timerId);
    m_entries.erase(found);
}

bool QtScheduler::isActive(int id) const
{
    return m_entries.contains(id);
}

void QtScheduler::timerEvent(QTimerEvent *event)
{
    const int id = m_idOfTimer.value(event->timerId());
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return;
    // Hold the work while it runs: it may cancel itself.
    const std::shared_ptr<std::function<void()>> work = found->work;
    if (!found->repeats)
        stop(id);
    (*work)();
}
