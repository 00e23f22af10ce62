#pragma once

#include "App/Island/IslandContent.h"
#include "App/Palette/ClipboardFullExpandedView.h"

// What the app's island shows: the history count of the closed island, the peek and the palette,
// on the shared presenter, store, app state, paste-access watcher and card services.
namespace ClipboardIslandContent {

// The palette's reach in the app: the shared wheel animator, the sync controller, the restart and
// the cards on the shared services. What lies above the palette (its "Settings…" entry) the
// caller adds.
ClipboardFullExpandedView::Environment appEnvironment();

// The island's views in the app, the palette with `environment`.
IslandContent app(ClipboardFullExpandedView::Environment environment);

} // namespace ClipboardIslandContent
