#pragma once

#include <QString>

// The version of this build, as the project file names it (a release build is given the
// release's). Everything that shows or sends a version reads it here: the About rows, the update
// check and its User-Agent, and `orbelle --version`.
namespace BuildVersion {

// "0.1", "1.2.0": the project's version.
QString version();

} // namespace BuildVersion
