#pragma once

#include <QStringList>

class ClipboardHistoryStore;

// "Get Recent Clips": the texts of the most recently used clips.
struct GetRecentClipsIntent
{
    static QString title() { return QStringLiteral("Get Recent Clips"); }
    static constexpr int defaultCount = 5;
    static constexpr int minimumCount = 1;
    static constexpr int maximumCount = 50;

    int count = defaultCount;

    // The texts of the first `count` candidates (ClipQuery) that are neither hand-written nor
    // images, most recent first; concealed items are never among them. A count of 0 or below gives
    // an empty list. Never fails. Main thread.
    QStringList perform(const ClipboardHistoryStore &store) const;
};
