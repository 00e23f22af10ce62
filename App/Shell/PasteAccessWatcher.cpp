/*
 * Derives the paste access from two checks of the poster and signals when it changes. refresh() is
 * the centre: watchers coming up and the poll timer both go through it, and it decides whether the
 * timer runs on.
 */
#include "App/Shell/PasteAccessWatcher.h"

#include "App/Platform/EventPoster.h"
#include "App/Platform/QtScheduler.h"
#include "App/Shell/PermissionsManager.h"

PasteAccessWatcher::PasteAccessWatcher(EventPoster &poster, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_poster(poster)
    , m_scheduler(scheduler)
    , m_access(compute(poster))
{
}

PasteAccess PasteAccessWatcher::compute(const EventPoster &poster)
{
    const bool canPost = poster.canPostEvents();
    const bool trusted = poster.isAccessibilityTrusted();
    if (!trusted)
        return PasteAccess::notAllowed;
    return canPost ? PasteAccess::ready : PasteAccess::restartNeeded;
}

void PasteAccessWatcher::refresh()
{
    const PasteAccess access = compute(m_poster);
    if (access != m_access) {
        // Stored before the signal, so a slot that reads access() sees the new value.
        m_access = access;
        Q_EMIT accessChanged(access);
    }
    if (m_access == PasteAccess::notAllowed && m_watchers > 0) {
        // The timer's own ticks come through here, so a running timer is left alone rather than
        // replaced.
        if (!m_timer.isActive())
            m_timer = m_scheduler.repeating(pollInterval, [this] { refresh(); });
    } else {
        m_timer.cancel();
    }
}

void PasteAccessWatcher::beginWatching()
{
    ++m_watchers;
    refresh();
}

void PasteAccessWatcher::endWatching()
{
    // An unmatched call stops at 0, so the count can't go negative.
    if (m_watchers <= 1) {
        m_watchers = 0;
        m_timer.cancel();
    } else {
        --m_watchers;
    }
}
