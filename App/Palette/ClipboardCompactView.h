#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <optional>

#include "App/Island/AnimationFrames.h"
#include "App/Platform/Scheduler.h"
#include "Kit/Model/ClipboardItem.h"

class AppSettings;
class ClipboardHistoryStore;

// The closed island of the "count" style on a display without a notch: a state symbol and one
// short label that tells whether history is paused, how many clips it holds, or what was just
// copied. It reads the store and redraws on one 2 s ticker that every instance shares, so that a
// fresh copy's title gives way to the count again without any other event. A view takes the
// ticker only while it is shown with a fresh copy's title (nothing else it shows changes with
// time), so a closed island at rest wakes nothing up. When the latest item changes, the label
// cross-fades over 0.2 s.
//
// Main thread only.
class ClipboardCompactView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds tickInterval{2};
    static constexpr std::chrono::seconds freshCopyAge{8};
    static constexpr std::chrono::milliseconds fadeDuration{200};

    // `store` and `scheduler` are observed and must outlive the view.
    ClipboardCompactView(ClipboardHistoryStore *store, AppSettings *settings, Scheduler *scheduler,
                         QWidget *parent = nullptr);
    ~ClipboardCompactView() override;

    struct Label
    {
        enum class Kind { title, paused, count, none };
        Kind kind = Kind::none;
        QString text;
        bool monospaced = false;   // a code item's title

        friend bool operator==(const Label &, const Label &) = default;
    };
    // The first that applies: the title of a copy less than 8 s before `now` (a copy dated after
    // `now` counts as fresh), "Paused", the count of history items when there is one, no label.
    static Label labelFor(const std::optional<ClipboardItem> &latest, bool paused, qsizetype historyCount,
                          const QDateTime &now);
    // "pause.circle" while paused, else "doc.on.clipboard"; white at 60 % while paused, else 92 %.
    static QString stateSymbol(bool paused);
    static qreal stateSymbolOpacity(bool paused);
    // The items captured from the clipboard (manual ones are not counted).
    static qsizetype historyCount(const QList<ClipboardItem> &items);

    // What the view shows now, at its own `now`.
    Label label() const;
    QDateTime now() const { return m_now; }
    // How many instances the shared ticker of `scheduler` serves now (0: it is stopped): the shown
    // views whose label is a fresh copy's title.
    static int tickerSubscribers(Scheduler &scheduler);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Ticker;

    void tick(const QDateTime &date);
    // Takes the ticker while shown with a fresh copy's title, and leaves it otherwise.
    void updateTicker();
    void handleStoreChange();
    void paintLabel(QPainter &painter, const Label &label, qreal opacity, qreal left);

    ClipboardHistoryStore *m_store;
    AppSettings *m_settings;
    Scheduler *m_scheduler;
    QDateTime m_now;
    bool m_subscribed = false;
    std::optional<QUuid> m_latestID;
    // The cross-fade after the latest item changed: the label leaving and the fade's start.
    std::optional<Label> m_leaving;
    Label m_lastPainted;
    AnimatedValue m_fade;
};
