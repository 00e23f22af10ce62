/*
 * Falls through three sources in order, so a custom title the user gave shows even on a concealed
 * item, while a blank one counts as none.
 */
#include "App/Clipboard/ClipboardItemDisplay.h"

#include "Kit/Model/ClipboardItem.h"
#include "Kit/Support/Text.h"

QString visibleTitle(const ClipboardItem &item)
{
    if (item.customTitle()) {
        const QString custom = Text::trimmedWhitespaceAndNewlines(*item.customTitle());
        if (!custom.isEmpty())
            return custom;
    }
    if (item.isConcealed())
        return QStringLiteral("Hidden");
    return item.displayTitle();
}
