#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "App/Island/AnimationFrames.h"
#include "App/Platform/Scheduler.h"
#include "App/Shell/IslandAccent.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class AppIconCache;
class AppState;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class FileThumbnailStore;
class IslandMenu;
class LinkPreviewStore;
class ShareService;
class UserDefaults;
class CardHoverButton;

// The long-lived objects every card reads. The strip keeps one for all its cards; it must outlive
// them. The optional ones may be none (tests, benchmarks): the card then draws without them.
struct ClipboardCardServices
{
    ClipboardHistoryStore *store = nullptr;          // required
    ClipboardIslandPresenter *presenter = nullptr;   // required; its model is the palette's
    Scheduler *scheduler = nullptr;                  // required: the clock of ages and "Copied"
    const UserDefaults *defaults = nullptr;          // required: the island accent, which cards follow
    LinkPreviewStore *links = nullptr;
    FileThumbnailStore *files = nullptr;
    AppIconCache *icons = nullptr;
    AppState *appState = nullptr;                    // told while a card's menu is open
    ShareService *share = nullptr;                   // none: no share entries
    std::function<void(const QList<ClipboardItem> &)> startPasteStack;   // none: no paste stack

};

// The 204 × 204 card of one item in the palette's strip: a header (badge, board dot, age, app icon
// on the item's tint), the content by the item's form, and a footer (a short fact or "Copied", and
// the item's Ctrl+digit during a keyboard session). A click pastes (Ctrl- and Shift-clicks select),
// two round buttons show while the pointer is over it, a right click opens the item's menu and the
// card can be dragged into other apps.
//
// One custom-painted widget; its only children are the two hover buttons, made on first hover.
// What it draws comes from the pure functions below. The strip updates a card in place
// (setArguments) when the history changes, so hover and "Copied" stay with the item's card.
class ClipboardCardView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal side = 204;
    static constexpr qreal cornerRadius = 12;
    static constexpr qreal headerHeight = 42;
    static constexpr qreal footerHeight = 24;
    static constexpr qreal bodyHeight = side - headerHeight - footerHeight;   // 138
    static constexpr std::chrono::milliseconds copiedDuration{1200};
    static constexpr int imageThumbnailPixels = 420;
    static constexpr qreal fileThumbnailPoints = 360;
    static constexpr std::chrono::seconds dragFileHold{120};

    // What the strip hands a card besides its paste action.
    struct Arguments
    {
        ClipboardItem item;
        std::optional<Pinboard> scopeBoard;   // the board the palette shows; none: the history
        std::optional<int> shortcutIndex;     // 1...9 for the first nine cards
        bool isSelected = false;
    };

    // The form the content takes, the first that fits: a concealed item's lock; a prompt, or a text
    // or code item with a custom title; an e-mail address; then by kind.
    enum class ContentForm { locked, titled, email, code, link, color, image, file, plain };

    // What a click does, by the modifiers held (Ctrl stands for Command inside the island).
    enum class ClickAction { toggleSelection, extendSelection, pasteSelection, paste };

    // What a drag of the card carries.
    struct DragPayload
    {
        enum class Kind { none, url, file, image, text };
        Kind kind = Kind::none;
        QUrl url;          // the link, or the file's URL
        QString text;      // the text dragged (kind text), or the link as text
        bool marksUsed = false;
        friend bool operator==(const DragPayload &, const DragPayload &) = default;
    };

    struct HoverButtonFace
    {
        QString icon;
        QString help;
        friend bool operator==(const HoverButtonFace &, const HoverButtonFace &) = default;
    };

    // Cheap: no child widget, no file or image work; the first paint reads what the card shows.
    ClipboardCardView(const ClipboardCardServices &services, const Arguments &arguments,
                      QWidget *parent = nullptr);
    ~ClipboardCardView() override;

    // In-place update; repaints only what changed.
    void setArguments(const Arguments &arguments);
    void setItem(const ClipboardItem &item);
    void setScopeBoard(const std::optional<Pinboard> &board);
    void setShortcutIndex(std::optional<int> index);
    void setSelected(bool selected);
    // The strip's paste of this item alone (a plain click, the menu's "Paste").
    void setOnPaste(std::function<void()> onPaste);

    const ClipboardItem &item() const { return m_arguments.item; }
    const Arguments &arguments() const { return m_arguments; }
    bool isHovering() const { return m_hovering; }
    bool isCopied() const { return m_copied; }

    // What a screen reader can do with the card, the click first; each runs what the mouse does
    // (a plain click, the hover buttons, the menu's "Delete", the right click's menu).
    enum class AccessibleAction { paste, preview, pin, remove, menu };
    static constexpr AccessibleAction accessibleActions[] = {AccessibleAction::paste, AccessibleAction::preview,
                                                             AccessibleAction::pin, AccessibleAction::remove,
                                                             AccessibleAction::menu};
    // "Paste", "Preview", the pin button's help ("Save to Favorites", "Remove from Work"), "Delete",
    // and the standard show-menu action.
    QString accessibleActionName(AccessibleAction action) const;
    // Runs the action on the main loop (the card may be gone by then: nothing runs).
    void runAccessibleAction(AccessibleAction action);

    // The actions of the card (the click, the hover buttons, the menu's copied feedback).
    void handleClick(Qt::KeyboardModifiers modifiers);
    void flashCopied();
    void showPreview();
    void togglePin();
    // Asks the link-preview and file-thumbnail stores for what the content shows. Run when the card
    // is shown; the strip may call it again when a card scrolls into view.
    void prefetchPreviews();
    // Asks the caches for what the card's paint shows besides the item itself: its app's icon and
    // accent, a link's picture and site icon, an image's thumbnail; whatever is on disk or still
    // to be looked up is read meanwhile. True when all of it is at hand (or known to be missing),
    // so that a paint now is the card's final form; false while some of it is on its way.
    bool readFinalForm();
    // The item's context menu, built now (owned by the card, deleted when it closes).
    IslandMenu *makeContextMenu();
    // The hover buttons once made (none before the first hover).
    QWidget *previewButton() const;
    QWidget *pinButton() const;

    // --- What the card shows: pure functions --------------------------------------------------------
    // The item's own board as the store has it (none without one, or when it is gone).
    static std::optional<Pinboard> ownBoard(const ClipboardItem &item, const ClipboardHistoryStore &store);
    static QString badgeText(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard);
    // Whether the header shows the dot of the item's board: it has one that is not the shown board.
    static bool showsBoardDot(const std::optional<Pinboard> &ownBoard, const std::optional<Pinboard> &scopeBoard);
    // The dot's tooltip: "In " and the board's name.
    static QString boardDotToolTip(const Pinboard &board);
    // Where the header drew the board's dot at the last paint (empty without one).
    QRectF boardDotRect() const { return m_boardDotRect; }
    // The header's symbol when the source app has no icon.
    static QString headerSymbol(const ClipboardItem &item);
    static ContentForm contentForm(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard);
    // "Ctrl+N" for cards 1...9 during a keyboard session.
    static std::optional<QString> shortcutText(std::optional<int> index, bool keyboardSession);
    // The accessible name: the badge and the title, "Link, example.com".
    static QString accessibleText(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard);
    static ClickAction clickAction(Qt::KeyboardModifiers modifiers, const QList<QUuid> &multiSelection,
                                   const QUuid &itemID);
    static HoverButtonFace previewButtonFace();
    static HoverButtonFace pinButtonFace(const ClipboardItem &item, const std::optional<Pinboard> &ownBoard);
    // A link's URL; the first file; an image item's file; else the item's text. A file that is not
    // there to read gives the text instead; no text (or an empty one) gives no payload at all.
    static DragPayload dragPayload(const ClipboardItem &item, const QString &imagesDirectory);
    // The name shown in the e-mail form: a name made from the address, else its local part, else
    // the address.
    static QString emailDisplayName(const QString &address);
    // The code form's lines: the excerpt split at line feeds (empty lines kept), at most 14.
    static QStringList codeLines(const QString &excerpt);

    QSize sizeHint() const override;

Q_SIGNALS:
    // Emitted after the pointer entered or left the card.
    void hoveringChanged(bool hovering);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setHovering(bool hovering);
    void observe();
    void refreshAccessibility();
    void layoutHoverButtons();
    void applyHover(qreal progress);
    void startDrag();
    bool insideShape(const QPointF &point) const;
    void paintHeader(QPainter &painter, const std::optional<Pinboard> &board);
    void paintContent(QPainter &painter, const QRectF &area, const std::optional<Pinboard> &board);
    void paintFooter(QPainter &painter);
    std::optional<QColor> accent(const std::optional<Pinboard> &board) const;
    QColor tint(const std::optional<Pinboard> &board) const;

    const ClipboardCardServices &m_services;
    Arguments m_arguments;
    std::function<void()> m_onPaste;
    bool m_hovering = false;
    bool m_copied = false;
    std::deque<ScheduledWork> m_copiedResets;
    qreal m_hoverProgress = 0;      // 0...1, eased
    qreal m_selectionProgress = 0;  // 0...1, eased
    IslandAccent m_accent = IslandAccent{};   // the selection's border, following the settings
    AnimatedValue m_hoverAnimation;
    AnimatedValue m_selectionAnimation;
    CardHoverButton *m_previewButton = nullptr;
    CardHoverButton *m_pinButton = nullptr;
    std::optional<QPointF> m_pressPosition;
    bool m_pressInside = false;
    QRectF m_boardDotRect;
    QString m_boardDotToolTip;
};
