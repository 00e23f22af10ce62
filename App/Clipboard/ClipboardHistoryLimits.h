#pragma once

#include <QDateTime>
#include <QList>

#include "Kit/Model/ClipboardItem.h"

class AppSettings;
class ClipboardHistoryListings;
class UserDefaults;

// How many unpinned items the history keeps and for how long: the size and retention settings
// (module.clipboard items) as judged at start and as set in this run. Reads the items where it
// uses them and keeps no copy.
//
// A fresh start judges both: held (removing nothing) while the settings file was there but could
// not be read; the size chosen when a valid one is stored in readable settings. A write of either
// key in this run, whoever made it, makes it the user's choice; a removal (a reset of all
// settings) has it judged again as a fresh start would.
class ClipboardHistoryLimits final
{
public:
    ClipboardHistoryLimits(UserDefaults &defaults, AppSettings &settings);

    // The unpinned items held at start; logs the size in force.
    void setUnpinnedAtStart(qsizetype count);
    // The cap that apply enforces: the maxItems setting, but while no size was read from a valid
    // settings file or written in this run, never below the unpinned items held at start.
    qsizetype maxItemsInForce() const;

    // The size or the retention key changed: written (set in this run) or removed (judged again).
    void maxItemsChanged();
    void retentionChanged();

    // Removes from `items` the unpinned items last used before now - retentionDays (when above 0),
    // then the least recently used unpinned items beyond the cap (on equal dates the later one in
    // `items` first), and returns them. In a run whose settings could not be read, the cap and
    // retention remove nothing until set again.
    QList<ClipboardItem> apply(QList<ClipboardItem> &items, const QDateTime &now,
                               const ClipboardHistoryListings &listings) const;

private:
    void judgeCapAsAtStart();
    void logMaxItemsInForce() const;

    UserDefaults &m_defaults;
    AppSettings &m_settings;
    // While the settings could not be read, the cap and retention remove nothing, until the user
    // sets them in this run.
    bool m_capHeld = false;
    bool m_retentionHeld = false;
    // True when the item cap in force is one the user chose: a valid stored value, or one set in
    // this run. Otherwise the cap never falls below the unpinned items the history held at start,
    // so that a lost or never-written setting deletes nothing.
    bool m_capChosen = false;
    qsizetype m_unpinnedAtStart = 0;
};
