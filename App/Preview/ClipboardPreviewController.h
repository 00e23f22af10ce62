#pragma once

#include <QObject>
#include <QRect>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "App/Preview/ClipboardPreviewView.h"
#include "App/Preview/PasswordPromptDialog.h"
#include "Kit/Model/ClipboardItem.h"

class AppState;
class CredentialPrompter;
class ClipboardHistoryStore;
class ClipboardPaletteModel;
class FileThumbnailStore;
class IslandPanel;
class LinkPreviewStore;
class ScreenCaptureExclusion;
class QWidget;

// The floating preview of the palette's previewed item. It follows one value, the model's
// `previewID`: an id that names an item in the history, while the island is open full-expanded on
// a display, shows that item in a panel centred 12 points below the island, sized for the item's
// kind; anything else hides the panel. It redraws at once when the history changes and 50 ms
// after the last of a burst of arriving link previews or thumbnails, so a preview opened before
// its pictures arrived fills in by itself.
//
// The panel is made on the first show and kept: like the island it sits outside the window
// manager, above other windows, and never takes the keyboard (the app in front keeps its focus,
// the island its keyboard session); without a compositor the card's outline is its shape. Its
// view is kept too, so an item revealed once stays revealed. Main thread only.
class ClipboardPreviewController final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds previewDebounce{50};
    static constexpr qreal islandGap = 12;
    static constexpr qreal edgeInset = 12;

    struct Environment
    {
        ClipboardPaletteModel *model = nullptr;          // required
        ClipboardHistoryStore *store = nullptr;          // required
        AppState *appState = nullptr;                    // required: the island's state and size
        Scheduler *scheduler = nullptr;                  // required: the debounce
        ScreenCaptureExclusion *captureExclusion = nullptr;  // none: not applied
        // The island panel to present under; none while there is none. Default: the live island
        // window controller's.
        std::function<IslandPanel *()> presentationPanel;
        // The visible frame of the display a panel is on; none when it is on none. Default: the
        // panel's screen's available geometry.
        std::function<std::optional<QRect>(const QWidget *panel)> visibleFrame;
        // Whether a compositor blends translucent pixels. Default: never (the shape mask always
        // works).
        std::function<bool()> isCompositing;
        ClipboardPreviewView::Environment view;          // links and files are also watched here
    };

    explicit ClipboardPreviewController(Environment environment, QObject *parent = nullptr);
    ~ClipboardPreviewController() override;

    // The password window the device-owner check asks through; the window itself is made when it
    // is first needed. `environment`: the keyboard grab it takes while it asks and the window it
    // opens over (the preview panel).
    static std::unique_ptr<CredentialPrompter> makePasswordPrompter(PasswordPromptDialog::Environment environment);

    // Subscribes (once) to the previewed id, the history, the link previews, the thumbnails and the
    // island's state, all delivered on the main run loop.
    void start();
    bool isStarted() const { return m_started; }

    // Shows the preview of the item with that id, or hides the panel.
    void showPreview(const std::optional<QUuid> &previewID);
    // Shows the model's previewed item again; nothing without one.
    void refresh();

    // The panel size for an item on a display with the given visible frame (points), never
    // narrower than its footer's keys need while the screen allows. Reads only what the stores
    // hold in memory.
    static QSizeF preferredSize(const ClipboardItem &item, const QRectF &visibleFrame,
                                const LinkPreviewStore &links, const FileThumbnailStore &files);
    // Where a panel of `size` goes: centred under an island panel whose frame is `island` and
    // whose open island is `islandHeight` high, `islandGap` below it, kept `edgeInset` inside the
    // visible frame's left, right and bottom edges (the right edge wins). Screen coordinates, y down.
    static QRectF placement(const QRectF &island, qreal islandHeight, const QSizeF &size, const QRectF &visibleFrame);

    // The panel and its view; nullptr before the first show.
    QWidget *panel() const { return m_panel.get(); }
    ClipboardPreviewView *view() const { return m_view; }
    bool isShowing() const;
    // The item shown now; none while hidden.
    std::optional<ClipboardItem> shownItem() const;

Q_SIGNALS:
    // Shown, hidden, or showing another item or a changed one.
    void shownItemChanged();

private:
    void deliverPreviewID(const std::optional<QUuid> &id);
    void scheduleRefresh();
    void revealShownItem();
    void hide();
    void raiseTransientWindows();

    Environment m_env;
    bool m_started = false;
    std::optional<std::optional<QUuid>> m_lastPreviewID;
    ScheduledWork m_debounce;
    std::unique_ptr<QWidget> m_panel;
    ClipboardPreviewView *m_view = nullptr;   // a child of the panel
};
