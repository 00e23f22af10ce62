#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <optional>

#include "App/Island/AnimationFrames.h"
#include "App/Palette/ClipboardCardValue.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class CardHoverButton;

// The 204 × 204 card of one item in the palette's strip: a header (badge, board dot, age, app icon
// on the item's tint), the content by the item's form, and a footer (a short fact or "Copied", and
// the item's Ctrl+digit during a keyboard session). A click pastes (Ctrl- and Shift-clicks select),
// two round buttons show while the pointer is over it, a right click opens the item's menu and the
// card can be dragged into other apps.
//
// A card is passive: it is given everything it shows as one value (setValue) and turns every
// gesture into a request that names the item by its identity (`requested`). It reads no store and
// holds no action of its own, so a card handed another item (the strip reuses cards) can never act
// on the one it showed before: whoever hosts the card looks the identity up when the request comes.
//
// One custom-painted widget; its only children are the two hover buttons, made on first hover.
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

    using Value = ClipboardCardValue;
    using Request = ClipboardCardRequest;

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

    // Cheap: no child widget, no file or image work. `frames` moves the hover and the selection.
    ClipboardCardView(AnimationFrames &frames, const Value &value, QWidget *parent = nullptr);
    ~ClipboardCardView() override;

    // Shows `value`, repainting only when it differs. A value of another item is a card made anew:
    // hover and a press in progress are dropped.
    void setValue(const Value &value);
    const Value &value() const { return m_value; }
    const ClipboardItem &item() const { return m_value.item; }
    bool isHovering() const { return m_hovering; }
    bool isCopied() const { return m_value.copied; }

    // What a screen reader can do with the card, the click first; each asks what the mouse asks
    // (a plain click, the hover buttons, the menu's "Delete", the right click's menu).
    enum class AccessibleAction { paste, preview, pin, remove, menu };
    static constexpr AccessibleAction accessibleActions[] = {AccessibleAction::paste, AccessibleAction::preview,
                                                             AccessibleAction::pin, AccessibleAction::remove,
                                                             AccessibleAction::menu};
    // "Paste", "Preview", the pin button's help ("Save to Favorites", "Remove from Work"), "Delete",
    // and the standard show-menu action.
    QString accessibleActionName(AccessibleAction action) const;
    // Asks on the main loop, for the item shown now: the screen reader's call is over by then.
    void runAccessibleAction(AccessibleAction action);

    // The hover buttons once made (none before the first hover).
    QWidget *previewButton() const;
    QWidget *pinButton() const;

    // --- What the card shows: pure functions --------------------------------------------------------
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
    // A gesture on the card; its host decides what it does.
    void requested(const ClipboardCardRequest &request);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ask(Request::Kind kind, Qt::KeyboardModifiers modifiers = {}, QPoint globalPosition = {});
    void setHovering(bool hovering);
    void setSelected(bool selected);
    void refreshAccessibility();
    void layoutHoverButtons();
    void applyHover(qreal progress);
    bool insideShape(const QPointF &point) const;
    void paintHeader(QPainter &painter);
    void paintFooter(QPainter &painter);

    Value m_value;
    bool m_hovering = false;
    qreal m_hoverProgress = 0;      // 0...1, eased
    qreal m_selectionProgress = 0;  // 0...1, eased
    AnimatedValue m_hoverAnimation;
    AnimatedValue m_selectionAnimation;
    CardHoverButton *m_previewButton = nullptr;
    CardHoverButton *m_pinButton = nullptr;
    std::optional<QPointF> m_pressPosition;
    QRectF m_boardDotRect;
    QString m_boardDotToolTip;
};
