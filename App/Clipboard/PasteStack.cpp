/*
 * Hands out one shared object, created on first use and never deleted.
 */
#include "PasteStack.h"

PasteStack &PasteStack::shared()
{
    static PasteStack *stack = new PasteStack;
    return *stack;
}

void PasteStack::didCapture(const ClipboardItem &)
{
}

void PasteStack::applyShortcutSetting(bool)
{
}
