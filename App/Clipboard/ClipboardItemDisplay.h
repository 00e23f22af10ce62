#pragma once

#include <QString>

class ClipboardItem;

// The one-line title shown for an item everywhere in the interface: its custom title trimmed of
// white space and newlines when that is not empty, else "Hidden" for a concealed item, else its
// display title.
QString visibleTitle(const ClipboardItem &item);
