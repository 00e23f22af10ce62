/*
 * Times each outermost event delivery on the steady clock and keeps the longest one, with its name
 * when asked.
 */
#include "bench/support/MeteredApplication.h"

#include <algorithm>

bool MeteredApplication::notify(QObject *receiver, QEvent *event)
{
    // A nested delivery runs inside one already being timed, so it is passed on untimed and its
    // cost counts once, in the outer step.
    if (m_depth++ > 0) {
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }
    const auto start = std::chrono::steady_clock::now();
    // Read before the event is delivered: the receiver may be gone after it.
    const int type = namesSteps ? int(event->type()) : 0;
    const char *className = namesSteps ? receiver->metaObject()->className() : nullptr;
    const bool handled = QApplication::notify(receiver, event);
    if (const double ms = msSince(start); ms > longestStepMs) {
        longestStepMs = ms;
        if (namesSteps)
            longestStep = QStringLiteral("%1 event %2").arg(QLatin1String(className)).arg(type);
    }
    --m_depth;
    return handled;
}
