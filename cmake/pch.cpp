// Compiled only to make the precompiled header its target carries; see OrbelleBuildSpeed.cmake.
