#pragma once

class MeteredApplication;
class QApplication;
class QCoreApplication;

// The application object of a benchmark's process, made on the first call and never destroyed:
// the process ends with it (widgets and stores a benchmark keeps in statics are not torn down
// after it). `name` is the program's name, `platform` the Qt platform plug-in ("offscreen",
// "xcb"). A process makes one of them only.
QCoreApplication &coreApplication(const char *name);
QApplication &guiApplication(const char *name, const char *platform = "offscreen");
MeteredApplication &meteredApplication(const char *name, const char *platform = "offscreen");
