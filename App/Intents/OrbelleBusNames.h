#pragma once

// The names and limits the app's bus service and the `orbelle` command share. Plain text, so that
// the command, which loads no Qt, reads them from the same place as the app.
namespace OrbelleBusNames {
inline constexpr char service[] = "com.orbelle.Orbelle";
inline constexpr char objectPath[] = "/com/orbelle/Orbelle";
inline constexpr char interface[] = "com.orbelle.Orbelle";
// Errors of the actions are "<errorPrefix><ClipIntentError name>", for example
// "com.orbelle.Orbelle.Error.ClipGone"; their message is the one the user reads.
inline constexpr char errorPrefix[] = "com.orbelle.Orbelle.Error.";
// Answered to every call while the first-run setup has not finished: nothing runs before it.
inline constexpr char setupPendingError[] = "com.orbelle.Orbelle.Error.SetupPending";
// The limits of the calls, the same for the app and for the command that checks its arguments
// before it calls: how many recent clips (by default, at least, at most) and clip IDs at once.
inline constexpr int recentClipsDefault = 5;
inline constexpr int recentClipsMinimum = 1;
inline constexpr int recentClipsMaximum = 50;
inline constexpr int clipIDsMaximum = 1000;
} // namespace OrbelleBusNames
