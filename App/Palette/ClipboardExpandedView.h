#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

#include "App/Shell/ClipboardHotKeyPreset.h"
#include "Kit/Model/ClipboardItemKind.h"

class AppIconCache;
class AppSettings;
class ClipboardHistoryStore;
class ClipboardItem;

// The expanded peek that follows a new copy: what was copied last, where from, and (without a
// notch) the hot key that opens the history. On a notched display the content stands in two
// 170-point wings either side of the notch; on a display without one it is a single row. It takes
// the box its parent gives it and has no buttons: it changes nothing.
//
// It is drawn again whenever the store publishes a change and reads the hot-key setting anew each
// time. Main thread only.
class ClipboardExpandedView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal wingWidth = 170;
    static constexpr qreal iconSize = 22;

    // `store` is observed and must outlive the view; none shows the empty peek. `icons`: the app
    // icons of the tile (none: the kind's symbol instead).
    ClipboardExpandedView(ClipboardHistoryStore *store, AppSettings *settings, QWidget *parent = nullptr,
                          AppIconCache *icons = nullptr);

    // What the tile of the latest item shows, the first that applies.
    enum class IconForm { lock, thumbnail, swatch, appIcon, kindSymbol };
    static IconForm iconForm(bool concealed, bool hasThumbnail, bool hasSwatch, bool hasAppIcon);
    // The symbol of a kind on the tile.
    static QString kindSymbol(ClipboardItemKind kind);
    // The left wing's status text: "Not saved, history is paused" while paused, else "Copied"
    // (and "from <app>" beside it, when the item names its app).
    struct Status
    {
        QString text;
        std::optional<QString> source;   // "from Firefox"
        bool paused = false;
    };
    static Status status(bool paused, const std::optional<QString> &sourceAppName);
    // The hot-key badge of the notchless row: the preset's keys, shown only with a latest item and
    // a preset that is not off.
    static std::optional<QString> badgeText(bool hasLatestItem, ClipboardHotKeyPreset preset);
    // The notched layout in an area `width` wide: the left wing, the gap over the notch, the right
    // wing, centred as a whole.
    struct NotchFrames
    {
        QRectF left, gap, right;
    };
    static NotchFrames notchFrames(qreal width, qreal height, qreal notchWidth);

    static QString emptyTitle() { return QStringLiteral("Clipboard"); }
    static QString emptyHint() { return QStringLiteral("Copy something to start your history."); }
    static QString badgeToolTip() { return QStringLiteral("Open your clipboard history"); }

    // The notch of the panel this view is in; none without a panel or notch.
    std::optional<QSizeF> notchSize() const;
    // The badge's frame in the notchless row (empty without a badge): the tooltip's area.
    QRectF badgeFrame() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row
    {
        QRectF icon, status, source, title, badge;
    };
    Row notchlessRow(const std::optional<ClipboardItem> &latest) const;
    void paintLeftWing(QPainter &painter, const QRectF &box, const std::optional<ClipboardItem> &latest,
                       bool natural) const;
    void paintIcon(QPainter &painter, const QRectF &frame, const ClipboardItem &item) const;
    void paintTitle(QPainter &painter, const QRectF &box, const std::optional<ClipboardItem> &latest) const;

    ClipboardHistoryStore *m_store;
    AppSettings *m_settings;
    ClipboardHotKeyPreset m_hotKey;   // the badge's keys, following the settings
    AppIconCache *m_icons;
};
