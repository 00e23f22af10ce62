#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "App/Island/IslandContent.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Island/IslandAnimation.h"
#include "App/Shell/NotchlessIslandStyle.h"

class AnimationFrames;
class AppSettings;
class AppState;
class ClipboardHistoryStore;
class UserDefaults;

// The closed island's content. On a display with a notch: the notch hint (the history count or
// "Paused" left of the notch, the palette hot key right of it), shown while the pointer rests on
// the island. Without a notch, by the chosen style: nothing (hidden, pill: the outline alone is
// seen), the count view (count) or the latest item's symbol (icon).
//
// Motion: the notch hint fades in and out with the compact hint fade (AppState), and a new latest
// item's symbol cross-fades with the old one over 0.2 s (ease-out), on the given frames; without
// frames both change at once.
class CompactView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double symbolChangeSeconds = 0.2;

    // `appState`, `store` and `settings` are observed and must outlive the view. `makeCountView`
    // builds the count shown in the "count" style (none: nothing there).
    CompactView(AppState *appState, ClipboardHistoryStore *store, AppSettings *settings,
                const IslandContentMaker &makeCountView, QWidget *parent = nullptr);

    ~CompactView() override;

    // The notch of this panel's display (none: without a notch).
    void setNotchSize(std::optional<QSizeF> notch);
    // Where the fades take their frames; none: every change shows at once. Must outlive the view or
    // be cleared first.
    void setAnimationFrames(AnimationFrames *frames);

    // The notch hint's opacity as drawn now (0 while the pointer is away, 1 while it rests).
    qreal hintOpacity() const { return m_hintOpacity; }
    // The latest item icon as drawn now: its symbol, and the one it is replacing with how far the
    // cross-fade has come (0...1; 1 and no former symbol once done).
    QString shownSymbol() const { return m_symbol; }
    std::optional<QString> formerSymbol() const { return m_formerSymbol; }
    qreal symbolProgress() const { return m_symbolProgress; }

    // What the latest item icon shows: "pause.circle" while paused, "doc.on.clipboard" without a
    // latest item, "lock.fill" for a concealed one, else the kind's symbol.
    static QString latestItemSymbolName(const ClipboardHistoryStore &store, bool paused);
    // The notch hint's left text: "Paused" while paused, else the number of non-manual items.
    static QString notchHintCountText(const ClipboardHistoryStore &store, bool paused);
    // The notch hint's right text: the preset's keys as labelled here, "Open" for off.
    static QString notchHintHotKeyText(ClipboardHotKeyPreset preset);

    QWidget *countView() const { return m_count; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void followHint();
    void followSymbol();
    void animate();
    bool animationStep(const QDateTime &now);
    void paintNotchHint(QPainter &painter);
    void paintLatestItemIcon(QPainter &painter);

    AppState *m_appState;
    ClipboardHistoryStore *m_store;
    AppSettings *m_settings;
    ClipboardHotKeyPreset m_hotKey;   // the hint's label, following the settings
    std::optional<QSizeF> m_notch;
    QWidget *m_count;
    QPointer<AnimationFrames> m_frames;

    // The hint's fade: drawn opacity, where it started, when, along what (none: at rest).
    qreal m_hintOpacity = 0;
    qreal m_hintFrom = 0;
    QDateTime m_hintStart;
    std::optional<IslandAnimation> m_hintCurve;
    // The symbol's cross-fade.
    QString m_symbol;
    std::optional<QString> m_formerSymbol;
    qreal m_symbolProgress = 1;
    QDateTime m_symbolStart;
};
