#pragma once

// The process's memory as /proc/self/status gives it. `field` is one of its keys with the colon
// ("VmRSS:", "VmHWM:"); 0 when it can't be read.
double processStatusMB(const char *field);

// Resets the process's peak resident memory ("VmHWM:") to its resident memory now.
void resetPeakMemory();
