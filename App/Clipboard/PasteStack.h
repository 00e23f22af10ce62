#pragma once

#include <QObject>

#include "Kit/Model/ClipboardItem.h"

// A queue of history items pasted one after another with plain Ctrl+V in any app. Main thread
// only; one per process.
class PasteStack final : public QObject
{
    Q_OBJECT
public:
    static PasteStack &shared();

    // A capture made while the stack runs joins the end of its queue; otherwise nothing happens.
    void didCapture(const ClipboardItem &item);
    // Whether the stack's own start hot key should be registered (the clipboard switch is on and
    // the user has not turned the shortcut off).
    void applyShortcutSetting(bool clipboardEnabled);
};
