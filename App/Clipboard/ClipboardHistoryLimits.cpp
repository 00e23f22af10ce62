#include "App/Clipboard/ClipboardHistoryLimits.h"

#include <algorithm>
#include <vector>

#include "App/Clipboard/ClipboardHistoryListings.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/UserDefaults.h"

namespace {

constexpr qint64 millisecondsPerDay = 86'400'000;

} // namespace

ClipboardHistoryLimits::ClipboardHistoryLimits(UserDefaults &defaults, AppSettings &settings)
    : m_defaults(defaults)
    , m_settings(settings)
{
    judgeCapAsAtStart();
    m_retentionHeld = m_defaults.storedValuesLost();
    if (m_defaults.storedValuesLost()) {
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("Orbelle Clipboard: the settings could not be read; the item cap and "
                              "retention remove nothing in this run unless they are set again");
    }
}

void ClipboardHistoryLimits::judgeCapAsAtStart()
{
    // A size read from the settings (also one stored as text or out of range, read as the nearest
    // valid size) is the user's; none stored, or one that can't be read, leaves the default. A
    // settings file that is there but could not be read held the user's cap: the fall-back must
    // not trim a history the user chose to keep longer. A fresh install (no file) has its default,
    // and it applies.
    const bool lost = m_defaults.storedValuesLost();
    m_capChosen = m_settings.maxItems.storedValue().has_value() && !lost;
    m_capHeld = lost;
}

void ClipboardHistoryLimits::setUnpinnedAtStart(qsizetype count)
{
    m_unpinnedAtStart = count;
    logMaxItemsInForce();
}

qsizetype ClipboardHistoryLimits::maxItemsInForce() const
{
    const qsizetype limit = std::max<qint64>(m_settings.maxItems.value(), 0);
    return m_capChosen ? limit : std::max(limit, m_unpinnedAtStart);
}

void ClipboardHistoryLimits::logMaxItemsInForce() const
{
    QString why;
    if (m_capHeld)
        why = QStringLiteral("the settings could not be read: the size removes nothing in this run");
    else if (m_capChosen)
        why = QStringLiteral("the size in the settings");
    else if (m_unpinnedAtStart > m_settings.maxItems.value())
        why = QStringLiteral("no size in the settings: not below the %1 unpinned items held at start")
                  .arg(m_unpinnedAtStart);
    else
        why = QStringLiteral("no size in the settings: the default");
    qCInfo(lcClipboard).noquote()
        << QStringLiteral("Orbelle Clipboard: history size in force: %1 (%2)").arg(maxItemsInForce()).arg(why);
}

void ClipboardHistoryLimits::maxItemsChanged()
{
    if (!m_settings.maxItems.isStored()) {
        // Removed ("Reset Settings"): the size is what a fresh start would make of it.
        judgeCapAsAtStart();
        return;
    }
    const bool wasChosen = m_capChosen && !m_capHeld;
    m_capHeld = false;   // the user's own choice of this run
    m_capChosen = true;
    if (!wasChosen)
        logMaxItemsInForce();
}

void ClipboardHistoryLimits::retentionChanged()
{
    m_retentionHeld = m_settings.retentionDays.isStored() ? false : m_defaults.storedValuesLost();
}

QList<ClipboardItem> ClipboardHistoryLimits::apply(QList<ClipboardItem> &items, const QDateTime &now,
                                                   const ClipboardHistoryListings &listings) const
{
    QList<ClipboardItem> removed;

    const qint64 retentionDays = m_settings.retentionDays.value();
    if (retentionDays > 0 && !m_retentionHeld) {
        const qint64 cutOff = now.toMSecsSinceEpoch() - retentionDays * millisecondsPerDay;
        QList<ClipboardItem> kept;
        kept.reserve(items.size());
        for (const ClipboardItem &item : std::as_const(items)) {
            if (!item.isPinned() && item.lastUsedAt().toMSecsSinceEpoch() < cutOff)
                removed.append(item);
            else
                kept.append(item);
        }
        if (!removed.isEmpty())
            items = std::move(kept);
    }

    // The cap: unpinned items (manual ones too) beyond maxItems, least recently used first; on equal
    // dates the later one in `items` goes first.
    std::vector<qsizetype> unpinned;
    unpinned.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items.at(i).isPinned())
            unpinned.push_back(i);
    }
    const qsizetype limit = maxItemsInForce();
    if (!m_capHeld && qsizetype(unpinned.size()) > limit) {
        const qint64 nowMs = now.toMSecsSinceEpoch();
        std::vector<qint64> lastUsed(size_t(items.size()));
        for (qsizetype i : unpinned)
            lastUsed[size_t(i)] = listings.recencyKey(items.at(i), nowMs);
        std::stable_sort(unpinned.begin(), unpinned.end(), [&](qsizetype a, qsizetype b) {
            return lastUsed[size_t(a)] > lastUsed[size_t(b)];
        });
        std::vector<bool> overCap(size_t(items.size()), false);
        for (size_t k = size_t(limit); k < unpinned.size(); ++k)
            overCap[size_t(unpinned[k])] = true;
        QList<ClipboardItem> kept;
        kept.reserve(limit + (items.size() - qsizetype(unpinned.size())));
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (overCap[size_t(i)])
                removed.append(items.at(i));
            else
                kept.append(items.at(i));
        }
        items = std::move(kept);
    }
    return removed;
}
