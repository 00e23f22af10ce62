#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "App/Content/LinkPreviewStore.h"
#include "App/Shell/IslandAccent.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

// What passes between a clip card and its host: the value the card draws, and the requests its
// gestures make. Apart from the card's widget, so that whoever works out values or answers
// requests needs no more of the card than these.

// Everything a card draws, worked out by its host from the palette model and the caches.
struct ClipboardCardValue
{
    explicit ClipboardCardValue(ClipboardItem shown) : item(std::move(shown)) {}

    ClipboardItem item;
    std::optional<Pinboard> ownBoard;     // the item's own board as the store has it
    std::optional<Pinboard> scopeBoard;   // the board the palette shows; none: the history
    std::optional<int> shortcutIndex;     // 1...9 for the first nine cards
    bool isSelected = false;
    bool keyboardSession = false;         // the footer's Ctrl+digit shows only during one
    bool copied = false;                  // the "Copied" confirmation
    bool reducedMotion = false;
    IslandAccent accent = IslandAccent{};   // the selection's border
    QColor tint = QColor(43, 43, 46);     // the header's background
    QString age;                          // "Just now", "5 minutes ago"
    QString footer;                       // the item's footer text
    std::optional<QImage> appIcon;        // the source app's icon, when known
    std::optional<LinkPreview> linkPreview;
    std::optional<QImage> linkPicture;
    std::optional<QImage> linkIcon;
    std::optional<QImage> thumbnail;      // an image item's, or a single file's

    // Equal when a paint would be the same (images compared by identity).
    friend bool operator==(const ClipboardCardValue &a, const ClipboardCardValue &b);
};

// What a gesture asks of the card's host, for the item with identity `id`.
struct ClipboardCardRequest
{
    enum class Kind { click, preview, pin, remove, menu, drag };
    Kind kind = Kind::click;
    QUuid id;
    Qt::KeyboardModifiers modifiers;   // click: the keys held
    QPoint globalPosition;             // menu: where it opens
    QPointer<QWidget> card;            // menu and drag: the card they start from
};
