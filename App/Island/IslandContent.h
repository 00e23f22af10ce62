#pragma once

#include <functional>

class QWidget;

// Builds one view of the island's content as a child of `parent`.
using IslandContentMaker = std::function<QWidget *(QWidget *parent)>;

// What the island shows inside its outline, made once per panel by the layer that knows what the
// island holds (the palette's views over the store). A missing maker leaves its place empty.
struct IslandContent
{
    // The history count of the closed island without a notch (its "count" style).
    IslandContentMaker makeCountView;
    // The short peek at the newest copy.
    IslandContentMaker makePeek;
    // The palette.
    IslandContentMaker makePalette;
};
