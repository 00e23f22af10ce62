#pragma once

#include <QString>

class LoginItem;

// The launch-at-login switch of the General settings. It keeps no state: the switch shows
// `item.isEnabled()`, and the launchAtLogin setting is never written.
namespace LaunchAtLogin {

// Registers the item unless it is enabled already. A failure is logged as "LaunchAtLogin enable
// error: <reason>" and returned: false with the reason.
bool enable(LoginItem &item, QString *error = nullptr);
// Unregisters the item when it is enabled; otherwise does nothing. A failure is logged as
// "LaunchAtLogin disable error: <reason>" and returned.
bool disable(LoginItem &item, QString *error = nullptr);

} // namespace LaunchAtLogin
