#pragma once

class QKeyEvent;
class QWidget;

// Return and Enter press the focused button, row or tab as Space does, in every window of the app.
// Qt gives Return to a button only inside a dialog (or when it is a default button); the settings
// and setup windows are not dialogs, so a focused sidebar row or link button would ignore it.
// Installed on the application once, before the windows that handle keys of their own (the
// palette's key map is installed later, so it sees a key first).
namespace KeyboardActivation {

// Installs the application's filter; a second call does nothing.
void install();

// Return or Enter with no modifier but the keypad's.
bool isActivationKey(const QKeyEvent &event);

// What Return does to `focus`: presses a button (or opens a picker's list) as Space would. False
// when `focus` is none of those, or is disabled.
bool activate(QWidget *focus, const QKeyEvent &event);

} // namespace KeyboardActivation
