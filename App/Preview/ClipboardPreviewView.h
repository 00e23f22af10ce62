#pragma once

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include "App/Platform/DeviceOwnerAuth.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class AppIconCache;
class ClipboardHistoryStore;
class FileThumbnailStore;
class LinkPreviewStore;
class PreviewImageLoader;
class AppSettings;
class Workspace;

// The preview panel's card: a header that names the item, the item's content at a readable size,
// and a footer of the palette's keys, on a dark rounded card. A concealed item shows a lock with a
// "Show" button until the owner of the account confirms who they are.
//
// The view lives as long as the panel. The controller hands it each item to show (`setItem`);
// what it remembers across items is the one revealed item and whether a check is running, so an
// item revealed once stays revealed whenever it is shown again, until another one is revealed.
//
// What it shows is decided by the pure functions below; the widgets only draw that. Main thread.
class ClipboardPreviewView final : public QWidget
{
    Q_OBJECT
public:
    struct Environment
    {
        ClipboardHistoryStore *store = nullptr;   // required: boards, the images folder
        LinkPreviewStore *links = nullptr;        // required
        FileThumbnailStore *files = nullptr;      // required
        AppIconCache *icons = nullptr;            // required
        DeviceOwnerAuth *auth = nullptr;          // required: the reveal
        Workspace *workspace = nullptr;           // required: "New Email"
        AppSettings *settings = nullptr;          // required: the accent colour
        PreviewImageLoader *images = nullptr;     // required: image items, read scaled off the main thread
        std::function<QDateTime()> now;           // none: the system clock
    };

    static constexpr qreal cornerRadius = 16;
    static constexpr qreal headerHeight = 52;
    static constexpr qreal footerHeight = 40;
    static inline const QString revealReason = QStringLiteral("show a hidden clipboard item");

    // What fills the content area, in the order the choice is made.
    enum class Content {
        locked,         // the lock, its text and "Show"
        revealedText,   // a revealed concealed text
        revealedImage,  // a revealed concealed image item: its image
        revealedFiles,  // a revealed concealed file item: its file list
        email,
        pdf,
        fileThumbnail,
        link,
        color,
        image,
        fileList,
        text,           // text and code
    };
    static Content contentFor(const ClipboardItem &item, bool locked, bool hasThumbnail);

    // The header's title, symbol (when there is no app icon) and subtitle.
    static QString headerTitle(const ClipboardItem &item, const std::optional<Pinboard> &board);
    static QString headerSymbol(const ClipboardItem &item);
    // `detail`: the item's detail text when already known (it counts every character of a text).
    static QString subtitleText(const ClipboardItem &item, const QDateTime &now,
                                const std::optional<QString> &detail = std::nullopt);

    // One key hint of the footer: the key as pressed here and what it does.
    struct KeyHint
    {
        QString key;
        QString label;
        friend bool operator==(const KeyHint &, const KeyHint &) = default;
    };
    // The hints left of the spacer, then the one right of it. While the item is `locked` the first
    // hint is the palette's key that reveals it (the "Show" button's key).
    static QList<KeyHint> leadingKeyHints(const ClipboardItem &item, bool locked = false);
    static KeyHint revealKeyHint();
    static KeyHint trailingKeyHint();
    // A hint's width as drawn: its key cap, a gap and its label.
    static qreal keyHintWidth(const KeyHint &hint);
    // The leading hints a card `cardWidth` wide draws: those that fit before the trailing one.
    static QList<KeyHint> fittingKeyHints(const ClipboardItem &item, bool locked, qreal cardWidth);
    // The card width at which every hint of the footer fits.
    static qreal footerWidth(const ClipboardItem &item, bool locked);

    static QString revealButtonTitle(bool authenticating);
    static inline const QString hiddenText = QStringLiteral("The content is hidden. It still pastes.");
    static inline const QString checkFailedText = QStringLiteral("Your password could not be checked.");

    // The card's outline in a rectangle (also the panel's shape without a compositor).
    static QPainterPath outline(const QRectF &rect);

    explicit ClipboardPreviewView(const Environment &environment, QWidget *parent = nullptr);
    ~ClipboardPreviewView() override;

    // Shows `item` (a copy); the reveal state carries over. The content area is rebuilt unless it
    // shows the same content already (a redraw of the same item keeps its scroll position).
    void setItem(const ClipboardItem &item);
    const std::optional<ClipboardItem> &item() const { return m_item; }
    Content content() const { return m_content; }
    QWidget *contentView() const { return m_contentView; }

    std::optional<QUuid> revealedID() const { return m_revealedID; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    bool isLocked() const;
    // Whether the last check failed for a reason other than the user (shown under "Show").
    bool checkFailed() const { return m_checkFailed; }

    // Asks the account's owner and reveals the item shown now. Ignored while a check runs.
    void reveal();

Q_SIGNALS:
    // The reveal state changed (revealed, checking, failed).
    void revealStateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finishReveal(const QUuid &id, DeviceOwnerAuth::Outcome outcome);
    void rebuildContent();
    void layoutContent();
    QRectF contentRect() const;
    std::optional<Pinboard> board() const;

    Environment m_env;
    std::optional<ClipboardItem> m_item;
    QString m_detail;   // of m_item, counted once
    Content m_content = Content::text;
    QPointer<QWidget> m_contentView;
    std::optional<QUuid> m_revealedID;
    bool m_isAuthenticating = false;
    bool m_checkFailed = false;
};
