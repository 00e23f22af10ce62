#pragma once

#include <QWidget>

#include <optional>

#include "App/Island/IslandContent.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/NotchlessIslandStyle.h"

class AppState;
class ClipboardHistoryStore;
class UserDefaults;

// The closed island's content. On a display with a notch: the notch hint (the history count or
// "Paused" left of the notch, the palette hot key right of it), shown while the pointer rests on
// the island. Without a notch, by the chosen style: nothing (hidden, pill: the outline alone is
// seen), the count view (count) or the latest item's symbol (icon).
class CompactView final : public QWidget
{
    Q_OBJECT
public:
    // `appState`, `store` and `defaults` are observed and must outlive the view. `makeCountView`
    // builds the count shown in the "count" style (none: nothing there).
    CompactView(AppState *appState, ClipboardHistoryStore *store, UserDefaults *defaults,
                const IslandContentMaker &makeCountView, QWidget *parent = nullptr);

    // The notch of this panel's display (none: without a notch).
    void setNotchSize(std::optional<QSizeF> notch);

    // What the latest item icon shows: "pause.circle" while paused, "doc.on.clipboard" without a
    // latest item, "lock.fill" for a concealed one, else the kind's symbol.
    static QString latestItemSymbolName(const ClipboardHistoryStore &store);
    // The notch hint's left text: "Paused" while paused, else the number of non-manual items.
    static QString notchHintCountText(const ClipboardHistoryStore &store);
    // The notch hint's right text: the preset's keys as labelled here, "Open" for off.
    static QString notchHintHotKeyText(ClipboardHotKeyPreset preset);

    QWidget *countView() const { return m_count; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void paintNotchHint(QPainter &painter);
    void paintLatestItemIcon(QPainter &painter);

    AppState *m_appState;
    ClipboardHistoryStore *m_store;
    UserDefaults *m_defaults;
    std::optional<QSizeF> m_notch;
    QWidget *m_count;
};
