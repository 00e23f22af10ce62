#pragma once

#include <QPainterPath>
#include <QRectF>

#include <array>

// The island's outline, filled, clipped to and hit-tested in by the island views.
//
// Two outlines: the outward one has a top edge across the whole rectangle that flares out into the
// top corners with concave curves (the island flows out of the screen's top edge), and rounded
// bottom corners inside the body inset by the flares. The rounded one is a rectangle with four
// independently rounded corners and, optionally, a rounded notch-shaped cutout hanging from the
// middle of the top edge. Coordinates are Qt's: y grows downward, the top edge is rect.top().
struct PillShape
{
    qreal topLeadingRadius = 0;     // outward outline: width of the left flare
    qreal topTrailingRadius = 0;    // outward outline: width of the right flare
    qreal bottomLeadingRadius = 0;
    qreal bottomTrailingRadius = 0;
    bool outwardTopCorners = false;
    qreal topCutoutWidth = 0;       // 0: no cutout
    qreal topCutoutDepth = 0;       // 0: no cutout
    qreal topCutoutCornerRadius = 0;

    // The seven numbers a change of island state interpolates, in this order: the four radii, then
    // the cutout's width, depth and corner radius. `outwardTopCorners` is not among them: it
    // switches at once.
    using AnimatableData = std::array<qreal, 7>;
    AnimatableData animatableData() const;
    void setAnimatableData(const AnimatableData &data);
    // The shape at `progress` (0 to 1, a spring may overshoot) between `from` and `to`: every number
    // interpolated, `outwardTopCorners` taken from `to`.
    static PillShape interpolated(const PillShape &from, const PillShape &to, qreal progress);

    // The measures actually drawn in `rect`: radii at most half the shorter side, the cutout kept
    // 12 points from each side and 8 points above the bottom, its corner radius within its depth and
    // half its width. Negative measures count as 0 (sharp corners, no cutout).
    struct Clamped
    {
        qreal topLeading, topTrailing, bottomLeading, bottomTrailing;
        qreal cutoutWidth, cutoutDepth, cutoutCornerRadius;
        bool hasCutout;   // a cutout wins over outward corners
        bool outward;
    };
    Clamped clamped(const QRectF &rect) const;

    // The closed outline in `rect`.
    QPainterPath path(const QRectF &rect) const;

    friend bool operator==(const PillShape &, const PillShape &) = default;
};
