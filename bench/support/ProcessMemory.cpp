/*
 * Reads one figure from the kernel's status text and resets the peak through a second proc file.
 */
#include "bench/support/ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

double processStatusMB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The kernel writes kB, so "VmRSS:   20480 kB" is cut to "20480" and returned as 20.
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}
