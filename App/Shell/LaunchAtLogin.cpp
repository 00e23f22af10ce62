/*
 * Both functions ask the item for its present state and change it only when needed, so repeating a
 * call succeeds without registering or unregistering again.
 */
#include "App/Shell/LaunchAtLogin.h"

#include "App/Platform/LoginItem.h"
#include "App/Platform/Logging.h"

namespace LaunchAtLogin {

bool enable(LoginItem &item, QString *error)
{
    if (item.isEnabled())
        return true;
    // A local string, so the reason reaches the log even when the caller passes no `error`.
    QString reason;
    if (item.registerItem(&reason))
        return true;
    qCWarning(lcSettings).noquote() << "LaunchAtLogin enable error:" << reason;
    if (error)
        *error = reason;
    return false;
}

bool disable(LoginItem &item, QString *error)
{
    if (!item.isEnabled())
        return true;
    QString reason;
    if (item.unregisterItem(&reason))
        return true;
    qCWarning(lcSettings).noquote() << "LaunchAtLogin disable error:" << reason;
    if (error)
        *error = reason;
    return false;
}

} // namespace LaunchAtLogin
