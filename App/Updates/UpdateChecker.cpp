#include "App/Updates/UpdateChecker.h"

#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

UpdateChecker::UpdateChecker(UserDefaults &defaults, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_scheduler(scheduler)
{
}

UpdateChecker &UpdateChecker::shared()
{
    static auto *checker = new UpdateChecker(UserDefaults::standard(), QtScheduler::main());
    return *checker;
}

void UpdateChecker::checkIfDue()
{
    const double last = m_defaults.number(lastCheckedAtKey).value_or(0);
    const double now = double(m_scheduler.now().toMSecsSinceEpoch()) / 1000.0;
    if (last > 0 && now - last < double(checkInterval))
        return;
    check();
}

void UpdateChecker::check()
{
    UpdateCheckState checking;
    checking.kind = UpdateCheckState::Kind::checking;
    setState(checking);
    UpdateCheckState failed;
    failed.kind = UpdateCheckState::Kind::failed;
    failed.error = u"Orbelle is updated with the system's packages."_s;
    qCDebug(lcIsland) << "no release service to check: updates come with the system's packages";
    setState(failed);
}

void UpdateChecker::setState(const UpdateCheckState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT checkStateChanged(state);
}
