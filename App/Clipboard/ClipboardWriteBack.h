#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "App/Platform/Pasteboard.h"
#include "Kit/Model/ClipboardItem.h"

// What the store puts on the pasteboard for chosen items. Pure: the store reads image files and
// does the writing. Every item made here carries our marker type (with empty data), so that the
// poll never captures it.
namespace ClipboardWriteBack {

// The texts of the items joined with line feeds, in order: a file item gives its paths (one a
// line), an image item nothing, any other item its text; empty parts are dropped. None when no
// part is left.
std::optional<QString> combinedText(const QList<ClipboardItem> &items);

// What one item becomes. `imageBytes` are the bytes of an image item's file (unused for other
// kinds), offered unchanged as PNG; nothing is decoded or encoded here. With `plainText`, a text-bearing item is its string alone (no rich text, no link, no
// files).
PasteboardItem itemFor(const ClipboardItem &item, bool plainText, const QByteArray &imageBytes = {});

// What two or more items become: one list of files when every item is a file item, else one
// text. None when that leaves nothing to write (file items without paths, only images).
std::optional<PasteboardItem> itemForSeveral(const QList<ClipboardItem> &items);

// The paths a write of `item` hands out as files (to hold access to them): a file item's paths
// unless `plainText`; empty otherwise.
QStringList filesHandedOut(const ClipboardItem &item, bool plainText);

} // namespace ClipboardWriteBack
