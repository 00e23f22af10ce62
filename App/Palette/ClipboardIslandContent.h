#pragma once

#include "App/Island/IslandContent.h"
#include "App/Palette/ClipboardFullExpandedView.h"

class AppIconCache;
class AppSettings;
class AppState;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class PasteAccessWatcher;
class Scheduler;

// What the app's island shows: the history count of the closed island, the peek and the palette.
namespace ClipboardIslandContent {

// What the island's views work with; none may be missing, and all outlive the views.
struct Services
{
    ClipboardHistoryStore *store = nullptr;
    AppSettings *settings = nullptr;
    Scheduler *scheduler = nullptr;
    AppIconCache *icons = nullptr;
    ClipboardIslandPresenter *presenter = nullptr;   // its model is the palette's
    AppState *appState = nullptr;
    PasteAccessWatcher *pasteAccess = nullptr;
};

// The island's views over `services`, the palette with `environment`.
IslandContent app(const Services &services, ClipboardFullExpandedView::Environment environment);

} // namespace ClipboardIslandContent
