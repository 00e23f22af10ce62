/*
 * Turns a set of corner and cutout measures into a closed painter path, and blends two such sets
 * for animation. path() draws only what clamped() returns, so requested values may be out of range
 * while the stored fields stay untouched. interpolated() goes through the array of
 * animatableData() and setAnimatableData(), whose element order must agree.
 */
#include "App/Island/PillShape.h"

#include <algorithm>

PillShape::AnimatableData PillShape::animatableData() const
{
    return {topLeadingRadius, topTrailingRadius, bottomLeadingRadius, bottomTrailingRadius,
            topCutoutWidth,   topCutoutDepth,    topCutoutCornerRadius};
}

void PillShape::setAnimatableData(const AnimatableData &data)
{
    topLeadingRadius = data[0];
    topTrailingRadius = data[1];
    bottomLeadingRadius = data[2];
    bottomTrailingRadius = data[3];
    topCutoutWidth = data[4];
    topCutoutDepth = data[5];
    topCutoutCornerRadius = data[6];
}

PillShape PillShape::interpolated(const PillShape &from, const PillShape &to, qreal progress)
{
    // With a radius of 10 in `from` and 20 in `to`, progress 0.5 gives 15 and an overshoot to 1.1
    // gives 21; nothing is limited here.
    const AnimatableData a = from.animatableData(), b = to.animatableData();
    AnimatableData mixed;
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = a[i] + (b[i] - a[i]) * progress;
    PillShape shape = to;
    shape.setAnimatableData(mixed);
    return shape;
}

PillShape::Clamped PillShape::clamped(const QRectF &rect) const
{
    // In a rectangle 200 by 32 this is 16, so a requested radius of 20 becomes 16, and two radii
    // together never exceed either side.
    const qreal half = std::min(rect.width(), rect.height()) * 0.5;
    // A spring may overshoot a radius below 0: a negative radius would displace the corner, so it
    // counts as a sharp one.
    auto radius = [half](qreal requested) { return std::clamp(requested, qreal(0), std::max(half, qreal(0))); };
    Clamped c;
    c.topLeading = radius(topLeadingRadius);
    c.topTrailing = radius(topTrailingRadius);
    c.bottomLeading = radius(bottomLeadingRadius);
    c.bottomTrailing = radius(bottomTrailingRadius);
    // A rectangle 200 by 32 leaves room for a cutout 176 wide and 24 deep; one narrower than 24 or
    // lower than 8 gets none.
    const qreal widthRoom = rect.width() - 24, depthRoom = rect.height() - 8;
    c.cutoutWidth = widthRoom < 0 ? 0 : std::min(std::max(topCutoutWidth, qreal(0)), widthRoom);
    c.cutoutDepth = depthRoom < 0 ? 0 : std::min(std::max(topCutoutDepth, qreal(0)), depthRoom);
    c.cutoutCornerRadius = std::max(
        std::min({topCutoutCornerRadius, c.cutoutDepth, c.cutoutWidth * 0.5}), qreal(0));
    // One measure of 0 is enough to drop the cutout, and outward corners then apply again if asked
    // for.
    c.hasCutout = c.cutoutWidth > 0 && c.cutoutDepth > 0;
    c.outward = outwardTopCorners && !c.hasCutout;
    return c;
}

QPainterPath PillShape::path(const QRectF &rect) const
{
    const Clamped c = clamped(rect);
    const qreal minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    const qreal tl = c.topLeading, tr = c.topTrailing, bl = c.bottomLeading, br = c.bottomTrailing;
    QPainterPath path;

    if (c.outward) {
        // The body's side walls: the flares take their width from the rectangle, so the bottom
        // corners are inset with them.
        const qreal xl = minX + tl, xr = maxX - tr;
        path.moveTo(minX, minY);
        // The control point is the corner between top edge and wall, which bends the flare inward;
        // at radius 0 a line keeps the path connected.
        if (tl > 0)
            path.quadTo(xl, minY, xl, minY + tl);
        else
            path.lineTo(xl, minY);
        path.lineTo(xl, maxY - bl);
        if (bl > 0)
            path.quadTo(xl, maxY, xl + bl, maxY);
        else
            path.lineTo(xl, maxY);
        path.lineTo(xr - br, maxY);
        if (br > 0)
            path.quadTo(xr, maxY, xr, maxY - br);
        else
            path.lineTo(xr, maxY);
        path.lineTo(xr, minY + tr);
        if (tr > 0)
            path.quadTo(xr, minY, maxX, minY);
        else
            path.lineTo(maxX, minY);
        path.closeSubpath();
        return path;
    }

    // Qt's arcs start at 3 o'clock and a positive sweep turns counter-clockwise on screen: each
    // outer corner sweeps −90°, each cutout corner +90°.
    auto arc = [&path](qreal centreX, qreal centreY, qreal radius, qreal startAngle, qreal sweep) {
        path.arcTo(QRectF(centreX - radius, centreY - radius, 2 * radius, 2 * radius), startAngle, sweep);
    };
    // Runs clockwise on screen from the end of the top left corner, so the last arc lands on this
    // point again.
    path.moveTo(minX + tl, minY);
    if (c.hasCutout) {
        const qreal cw = c.cutoutWidth, cd = c.cutoutDepth, cr = c.cutoutCornerRadius;
        const qreal left = rect.center().x() - cw / 2, right = rect.center().x() + cw / 2;
        path.lineTo(left, minY);
        path.lineTo(left, minY + cd - cr);
        if (cr > 0)
            arc(left + cr, minY + cd - cr, cr, 180, 90);
        path.lineTo(right - cr, minY + cd);
        if (cr > 0)
            arc(right - cr, minY + cd - cr, cr, 270, 90);
        path.lineTo(right, minY);
    }
    path.lineTo(maxX - tr, minY);
    if (tr > 0)
        arc(maxX - tr, minY + tr, tr, 90, -90);
    path.lineTo(maxX, maxY - br);
    if (br > 0)
        arc(maxX - br, maxY - br, br, 0, -90);
    path.lineTo(minX + bl, maxY);
    if (bl > 0)
        arc(minX + bl, maxY - bl, bl, 270, -90);
    path.lineTo(minX, minY + tl);
    if (tl > 0)
        arc(minX + tl, minY + tl, tl, 180, -90);
    path.closeSubpath();
    return path;
}
