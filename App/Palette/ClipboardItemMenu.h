#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include "App/Platform/ShareService.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class AppSettings;
class ClipboardHistoryStore;
class FileBookmarks;
class ClipboardIslandPresenter;
class IslandMenu;
class Workspace;

// The coloured dot that stands for a board colour in menus and pickers: an 8-point dot in a 10-point
// square, drawn at whatever resolution the menu needs. One icon per colour for the whole run.
class PinboardDotImage final
{
public:
    static constexpr qreal side = 10;
    static const QIcon &image(PinboardColor color);
    // How many colours have an icon so far.
    static int cachedCount();
};

// The context menu of a clip card, as a list of entries worked out from the item, the store and
// the palette's multi-selection each time it is built. Two forms: the multi-selection form when
// the clicked card's item is one of two or more selected items, else the item's own form. An
// entry carries the item's identity, not the item: it hands its work to the presenter's item
// actions (or the paste stack and the share service through the presenter's look-up), which find
// the item when the entry is chosen; an item the palette no longer shows by then gets nothing done.
class ClipboardItemMenu final
{
public:
    // What the entries act on. store, presenter and settings are required.
    struct Context
    {
        ClipboardHistoryStore *store = nullptr;
        ClipboardIslandPresenter *presenter = nullptr;
        AppSettings *settings = nullptr;
        Workspace *workspace = nullptr;                                      // none: no beep
        FileBookmarks *fileBookmarks = nullptr;                              // none: shared files not held
        ShareService *share = nullptr;                                       // none: no share entry
        std::function<void(const QList<ClipboardItem> &)> startPasteStack;   // none: no paste stack
    };

    struct Entry
    {
        enum class Kind { button, submenu, divider, share };
        Kind kind = Kind::divider;
        QString title;
        QString symbol;                       // a leading symbol, or empty
        std::optional<PinboardColor> dot;     // a leading board dot
        QKeySequence shortcut;                // the palette's keys that do the same, shown beside it
        bool destructive = false;
        bool enabled = true;
        std::function<void()> action;         // buttons
        QList<Entry> children;                // submenus
        ShareService::Content shareContent;   // the share entry's content
        QList<ShareService::Target> shareTargets;
    };

    static QList<Entry> entries(const ClipboardItem &item, const QList<QUuid> &multiSelection, const Context &context);
    // The form for `count` selected items (read again when an entry is chosen).
    static QList<Entry> multiSelectionMenu(int count, const QUuid &clicked, const Context &context);
    static QList<Entry> singleItemMenu(const ClipboardItem &item, const Context &context);
    // What "Share" would share for the item; none when there is nothing.
    static std::optional<ShareService::Content> shareContent(const ClipboardItem &item,
                                                             const QString &imagesDirectory);
    // Whether the menu offers "Open" (a file item with a path) or "Open Link" (a link whose scheme
    // the classifier accepts, files excepted: they open only as file items).
    static bool canOpen(const ClipboardItem &item);

    // Puts the entries into a menu: buttons as actions (run after the menu has closed) with their
    // shortcut beside the title, submenus and the share entry as island submenus, dividers as
    // separators.
    static void render(const QList<Entry> &entries, IslandMenu &menu);
};
