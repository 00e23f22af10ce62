#include "App/Island/PillShape.h"

#include <QLineF>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// What the outline is expected to do next, in the order it is drawn.
struct Step
{
    enum Kind { move, line, quad, arc } kind;
    QPointF end;
    QPointF controlOrCentre;   // quad: the control point; arc: the centre
};

Step moveTo(qreal x, qreal y) { return {Step::move, {x, y}, {}}; }
Step lineTo(qreal x, qreal y) { return {Step::line, {x, y}, {}}; }
Step quadTo(qreal x, qreal y, qreal cx, qreal cy) { return {Step::quad, {x, y}, {cx, cy}}; }
Step arcTo(qreal x, qreal y, qreal cx, qreal cy) { return {Step::arc, {x, y}, {cx, cy}}; }

bool near(QPointF a, QPointF b, qreal tolerance = 1e-6)
{
    return QLineF(a, b).length() <= tolerance;
}

std::string text(QPointF p)
{
    return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
}

// Walks the path against the expected steps. Qt stores quadratic curves and arcs as cubic ones:
// a quadratic curve from p0 over c to p is the cubic with controls p0 + 2/3 (c − p0) and
// p + 2/3 (c − p); an arc may take several cubic pieces, each of whose points at t = ½ lies on the
// circle. Lines of length zero are not drawn and are skipped.
void expectOutline(const QPainterPath &path, const std::vector<Step> &steps)
{
    int e = 0;
    QPointF current;
    auto cubicAt = [&](int i, qreal t) {
        const QPointF p0 = current, c1 = path.elementAt(i), c2 = path.elementAt(i + 1),
                      p1 = path.elementAt(i + 2);
        const qreal u = 1 - t;
        return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Step &step = steps[s];
        SCOPED_TRACE("step " + std::to_string(s) + " to " + text(step.end));
        // Skip lines that go nowhere.
        while (e < path.elementCount() && path.elementAt(e).isLineTo()
               && near(path.elementAt(e), current) && step.kind != Step::line)
            ++e;
        ASSERT_LT(e, path.elementCount());
        const QPainterPath::Element element = path.elementAt(e);
        switch (step.kind) {
        case Step::move:
            ASSERT_TRUE(element.isMoveTo());
            EXPECT_TRUE(near(element, step.end)) << text(element);
            current = element;
            ++e;
            break;
        case Step::line:
            ASSERT_TRUE(element.isLineTo()) << "element " << e << " type " << element.type;
            EXPECT_TRUE(near(element, step.end)) << text(element);
            current = element;
            ++e;
            break;
        case Step::quad: {
            ASSERT_TRUE(element.isCurveTo());
            const QPointF c = step.controlOrCentre;
            EXPECT_TRUE(near(path.elementAt(e), current + (c - current) * 2.0 / 3.0));
            EXPECT_TRUE(near(path.elementAt(e + 1), step.end + (c - step.end) * 2.0 / 3.0));
            EXPECT_TRUE(near(path.elementAt(e + 2), step.end)) << text(path.elementAt(e + 2));
            current = path.elementAt(e + 2);
            e += 3;
            break;
        }
        case Step::arc: {
            const qreal radius = QLineF(step.controlOrCentre, step.end).length();
            ASSERT_NEAR(QLineF(step.controlOrCentre, current).length(), radius, 1e-6)
                << "the arc does not start on its circle";
            int pieces = 0;
            while (e < path.elementCount() && path.elementAt(e).isCurveTo() && !near(current, step.end)) {
                const QPointF middle = cubicAt(e, 0.5);
                EXPECT_NEAR(QLineF(step.controlOrCentre, middle).length(), radius, radius * 1e-3);
                current = path.elementAt(e + 2);
                e += 3;
                ++pieces;
            }
            EXPECT_GE(pieces, 1);
            EXPECT_TRUE(near(current, step.end, 1e-6)) << text(current);
            break;
        }
        }
    }
    // Closing returns to the start; nothing else follows.
    while (e < path.elementCount() && path.elementAt(e).isLineTo() && near(path.elementAt(e), current))
        ++e;
    EXPECT_EQ(e, path.elementCount());
}

const QRectF exampleRect(10, 20, 300, 60);

PillShape exampleShape(bool outward)
{
    PillShape shape;
    shape.topLeadingRadius = 6;
    shape.topTrailingRadius = 7;
    shape.bottomLeadingRadius = 12;
    shape.bottomTrailingRadius = 13;
    shape.outwardTopCorners = outward;
    return shape;
}

// A 300 × 60 rectangle at (10, 20) (y down: top edge y = 20, bottom edge y = 80) with radii 6, 7,
// 12, 13: the outward outline starts at the top-left corner, flares into the body at x = 16 with
// its control point on the top edge, runs down the inset body, rounds the bottom corners inside
// it, rises at x = 303 and flares back out to the top-right corner.
TEST(PillShapeTest, OutwardOutlineFlaresFromTheTopEdge)
{
    expectOutline(exampleShape(true).path(exampleRect), {
        moveTo(10, 20),
        quadTo(16, 26, 16, 20),
        lineTo(16, 68),
        quadTo(28, 80, 16, 80),
        lineTo(290, 80),
        quadTo(303, 67, 303, 80),
        lineTo(303, 27),
        quadTo(310, 20, 303, 20),
        lineTo(10, 20),
    });
}

// The same rectangle and radii with the rounded outline: from (16, 20) along the top edge, then
// clockwise on screen through the four quarter arcs, the last around (16, 26) back to the start.
TEST(PillShapeTest, RoundedOutlineRoundsEachCornerOnItsOwn)
{
    expectOutline(exampleShape(false).path(exampleRect), {
        moveTo(16, 20),
        lineTo(303, 20),
        arcTo(310, 27, 303, 27),
        lineTo(310, 67),
        arcTo(297, 80, 297, 67),
        lineTo(22, 80),
        arcTo(10, 68, 22, 68),
        lineTo(10, 26),
        arcTo(16, 20, 16, 26),
    });
}

// A cutout 100 wide, 20 deep with corner radius 8 in the same rectangle (sharp outer corners):
// walls at x = 110 and x = 210, floor at y = 40, corner centres (118, 32) and (202, 32).
TEST(PillShapeTest, CutoutHangsFromTheMiddleOfTheTopEdge)
{
    PillShape shape;
    shape.outwardTopCorners = true;   // a cutout wins over outward corners
    shape.topCutoutWidth = 100;
    shape.topCutoutDepth = 20;
    shape.topCutoutCornerRadius = 8;
    expectOutline(shape.path(exampleRect), {
        moveTo(10, 20),
        lineTo(110, 20),
        lineTo(110, 32),
        arcTo(118, 40, 118, 32),
        lineTo(202, 40),
        arcTo(210, 32, 202, 32),
        lineTo(210, 20),
        lineTo(310, 20),
        lineTo(310, 80),
        lineTo(10, 80),
        lineTo(10, 20),
    });
}

TEST(PillShapeTest, ZeroRadiiGiveThePlainRectangleInBothOutlines)
{
    for (bool outward : {true, false}) {
        SCOPED_TRACE(outward ? "outward" : "rounded");
        PillShape shape;
        shape.outwardTopCorners = outward;
        const QPainterPath path = shape.path(exampleRect);
        EXPECT_EQ(path.boundingRect(), exampleRect);
        for (int i = 0; i < path.elementCount(); ++i)
            EXPECT_FALSE(path.elementAt(i).isCurveTo());
        QPainterPath rectangle;
        rectangle.addRect(exampleRect);
        EXPECT_TRUE(path.subtracted(rectangle).isEmpty());
        EXPECT_TRUE(rectangle.subtracted(path).isEmpty());
    }
}

struct ClampCase
{
    const char *name;
    QRectF rect;
    PillShape shape;
    PillShape::Clamped expected;
};

PillShape cutout(qreal width, qreal depth, qreal radius, bool outward = false)
{
    PillShape shape;
    shape.topCutoutWidth = width;
    shape.topCutoutDepth = depth;
    shape.topCutoutCornerRadius = radius;
    shape.outwardTopCorners = outward;
    return shape;
}

PillShape radii(qreal tl, qreal tr, qreal bl, qreal br)
{
    PillShape shape;
    shape.topLeadingRadius = tl;
    shape.topTrailingRadius = tr;
    shape.bottomLeadingRadius = bl;
    shape.bottomTrailingRadius = br;
    return shape;
}

TEST(PillShapeTest, ClampsEveryMeasureToTheRectangle)
{
    const QRectF wide(10, 20, 300, 60);
    const ClampCase cases[] = {
        {"RadiusAtMostHalfTheShorterSide", QRectF(0, 0, 300, 20), radii(15, 5, 15, 10),
         {10, 5, 10, 10, 0, 0, 0, false, false}},
        {"CutoutCornerWithinTheDepth", wide, cutout(100, 20, 30),
         {0, 0, 0, 0, 100, 20, 20, true, false}},
        {"CutoutCornerWithinHalfTheWidthAndDepthKeptAboveTheBottom", wide, cutout(100, 200, 60),
         {0, 0, 0, 0, 100, 52, 50, true, false}},
        {"CutoutKeptTwelveFromEachSide", wide, cutout(400, 20, 0),
         {0, 0, 0, 0, 276, 20, 0, true, false}},
        {"NarrowerThan24HasNoCutout", QRectF(0, 0, 23, 60), cutout(10, 20, 4),
         {0, 0, 0, 0, 0, 20, 0, false, false}},
        {"LowerThan8HasNoCutout", QRectF(0, 0, 300, 7), cutout(100, 5, 2),
         {0, 0, 0, 0, 100, 0, 0, false, false}},
        {"OutwardWithACutoutIsRounded", wide, cutout(100, 20, 8, true),
         {0, 0, 0, 0, 100, 20, 8, true, false}},
        {"OutwardWithAZeroDepthCutoutStaysOutward", wide, cutout(100, 0, 8, true),
         {0, 0, 0, 0, 100, 0, 0, false, true}},
        {"NegativeMeasuresCountAsZero", wide, [] {
             PillShape shape = radii(-4, -1, -2, -3);
             shape.topCutoutWidth = 100;
             shape.topCutoutDepth = 20;
             shape.topCutoutCornerRadius = -5;
             return shape;
         }(),
         {0, 0, 0, 0, 100, 20, 0, true, false}},
    };
    for (const ClampCase &row : cases) {
        SCOPED_TRACE(row.name);
        const PillShape::Clamped c = row.shape.clamped(row.rect);
        const PillShape::Clamped &x = row.expected;
        EXPECT_DOUBLE_EQ(c.topLeading, x.topLeading);
        EXPECT_DOUBLE_EQ(c.topTrailing, x.topTrailing);
        EXPECT_DOUBLE_EQ(c.bottomLeading, x.bottomLeading);
        EXPECT_DOUBLE_EQ(c.bottomTrailing, x.bottomTrailing);
        EXPECT_DOUBLE_EQ(c.cutoutWidth, x.cutoutWidth);
        EXPECT_DOUBLE_EQ(c.cutoutDepth, x.cutoutDepth);
        EXPECT_DOUBLE_EQ(c.cutoutCornerRadius, x.cutoutCornerRadius);
        EXPECT_EQ(c.hasCutout, x.hasCutout);
        EXPECT_EQ(c.outward, x.outward);
    }
}

// Hover and clicks count only inside the outline: the outward outline leaves the flares' corners
// below the top edge outside, the rounded one the rounded corners.
TEST(PillShapeTest, HitTestsOnlyInsideTheOutline)
{
    PillShape outward = radii(20, 20, 20, 20);
    outward.outwardTopCorners = true;
    const QPainterPath flared = outward.path(exampleRect);
    EXPECT_TRUE(flared.contains(QPointF(28, 22)));    // in the flare, under the top edge
    EXPECT_FALSE(flared.contains(QPointF(12, 60)));   // beside the inset body
    EXPECT_TRUE(flared.contains(QPointF(160, 60)));
    EXPECT_FALSE(flared.contains(QPointF(31, 79)));   // the rounded bottom-left corner

    const QPainterPath rounded = radii(20, 20, 20, 20).path(exampleRect);
    EXPECT_TRUE(rounded.contains(QPointF(12, 60)));
    EXPECT_FALSE(rounded.contains(QPointF(11, 21)));
}

TEST(PillShapeTest, InterpolatesTheSevenNumbersAndSwitchesTheOutlineAtOnce)
{
    PillShape from = radii(0, 2, 4, 6);
    from.topCutoutWidth = 100;
    from.topCutoutDepth = 10;
    from.topCutoutCornerRadius = 2;
    PillShape to = radii(10, 12, 14, 16);
    to.outwardTopCorners = true;

    const PillShape middle = PillShape::interpolated(from, to, 0.5);
    EXPECT_EQ(middle.animatableData(), (PillShape::AnimatableData{5, 7, 9, 11, 50, 5, 1}));
    EXPECT_TRUE(middle.outwardTopCorners);
    EXPECT_EQ(PillShape::interpolated(from, to, 0), [&] { PillShape s = from; s.outwardTopCorners = true; return s; }());
    EXPECT_EQ(PillShape::interpolated(from, to, 1), to);

    PillShape roundTrip;
    roundTrip.setAnimatableData(to.animatableData());
    roundTrip.outwardTopCorners = true;
    EXPECT_EQ(roundTrip, to);
}

} // namespace
