#pragma once

#include <QObject>

#include <functional>

#include "App/Platform/PasteboardContent.h"

// The desktop's other selection: the text selected in any app (X's PRIMARY selection), which the
// "save the selection" service stores as a copy. It is read on request, never watched.
class SelectionReader
{
public:
    virtual ~SelectionReader() = default;

    using Done = std::function<void(const PasteboardContent &selection)>;

    // Reads the selection as it is now, under the same read plan and limits as the clipboard, without
    // waiting for the app that owns it on the calling thread. `done` is called once on the main
    // thread, later (never inside this call), with what was read: an empty content when nothing is
    // selected or nothing could be read. Not called when `context` is destroyed first. Main thread.
    virtual void readSelection(QObject *context, Done done) = 0;
};
