// What one frame of the island's outline costs in software: build the outline's path and fill it,
// antialiased, into the 1088 × 306 ARGB image the open island is drawn in (the palette's 940 × 266
// content with the container's margins). A state change runs a spring of about 0.8 s at 60 frames
// per second, about 48 frames; the goal is under 1 ms per frame, so that the animation costs the
// main thread little. Also: the path alone, and the polygon the island's window mask is set from
// when no compositor runs.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <vector>

#include "App/Island/PillShape.h"
#include "App/Island/IslandAnimation.h"

namespace {

constexpr int imageWidth = 1088;
constexpr int imageHeight = 306;

PillShape openShape()
{
    PillShape shape;
    shape.outwardTopCorners = true;
    shape.topLeadingRadius = 14;
    shape.topTrailingRadius = 14;
    shape.bottomLeadingRadius = 32;
    shape.bottomTrailingRadius = 32;
    return shape;
}

PillShape closedShape()
{
    PillShape shape = openShape();
    shape.topLeadingRadius = 6;
    shape.topTrailingRadius = 6;
    shape.bottomLeadingRadius = 12;
    shape.bottomTrailingRadius = 12;
    return shape;
}

// The frames of one opening: shape and rectangle along the default spring, from the closed island
// (225 × 5 plus margins, centred at the top) to the whole image.
struct Frame
{
    PillShape shape;
    QRectF rect;
};

std::vector<Frame> openingFrames()
{
    const IslandAnimation spring = islandAnimationFor(false, u"full", 1.0, 0.12);
    const int count = int(spring.duration().count() * 60 / 1000);
    const QRectF closed((imageWidth - 253) / 2.0, 0, 253, 33);
    const QRectF open(0, 0, imageWidth, imageHeight);
    std::vector<Frame> frames;
    for (int i = 1; i <= count; ++i) {
        const qreal t = spring.valueForProgress(qreal(i) / count);
        const QRectF rect(closed.x() + (open.x() - closed.x()) * t, 0,
                          closed.width() + (open.width() - closed.width()) * t,
                          closed.height() + (open.height() - closed.height()) * t);
        frames.push_back({PillShape::interpolated(closedShape(), openShape(), t),
                          rect.intersected(open)});
    }
    return frames;
}

void paintFrame(QImage &image, const Frame &frame)
{
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0));
    painter.drawPath(frame.shape.path(frame.rect));
}

void BM_OpenIslandFrame(benchmark::State &state)
{
    QImage image(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    const Frame frame{openShape(), QRectF(0, 0, imageWidth, imageHeight)};
    for (auto _ : state) {
        paintFrame(image, frame);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_OpenIslandFrame)->Unit(benchmark::kMicrosecond);

// One frame of a running opening, cycling through its frames.
void BM_SpringFrame(benchmark::State &state)
{
    QImage image(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    const std::vector<Frame> frames = openingFrames();
    std::size_t next = 0;
    for (auto _ : state) {
        paintFrame(image, frames[next]);
        benchmark::DoNotOptimize(image.constBits());
        next = (next + 1) % frames.size();
    }
    state.counters["frames"] = double(frames.size());
}
BENCHMARK(BM_SpringFrame)->Unit(benchmark::kMicrosecond);

void BM_PathOnly(benchmark::State &state)
{
    const std::vector<Frame> frames = openingFrames();
    std::size_t next = 0;
    for (auto _ : state) {
        const QPainterPath path = frames[next].shape.path(frames[next].rect);
        benchmark::DoNotOptimize(path.elementCount());
        next = (next + 1) % frames.size();
    }
}
BENCHMARK(BM_PathOnly)->Unit(benchmark::kMicrosecond);

void BM_MaskPolygon(benchmark::State &state)
{
    const std::vector<Frame> frames = openingFrames();
    std::size_t next = 0;
    for (auto _ : state) {
        const QPolygon polygon = frames[next].shape.path(frames[next].rect).toFillPolygon().toPolygon();
        benchmark::DoNotOptimize(polygon.size());
        next = (next + 1) % frames.size();
    }
}
BENCHMARK(BM_MaskPolygon)->Unit(benchmark::kMicrosecond);

} // namespace
