#pragma once

#include <QGraphicsEffect>
#include <QPainterPath>
#include <QPixmap>

// How one layer of the island's content is blended: blurred by `blur` points, then at `opacity`.
struct BlurFade
{
    qreal blur = 0;
    qreal opacity = 1;

    // The layer between `from` and `to` at `progress` (a spring may overshoot): opacity kept within
    // 0...1 and blur at least 0.
    static BlurFade interpolated(const BlurFade &from, const BlurFade &to, qreal progress);
    friend bool operator==(const BlurFade &, const BlurFade &) = default;
};

// Draws a widget (and its children) blurred, faded and clipped while the island animates: the
// widget is drawn into a picture, which is then drawn at the opacity, mixed with a softened copy of
// itself for the blur, inside the clip. A layer with nothing to do (opaque, sharp, unclipped) is
// drawn directly; the island keeps the effect disabled while nothing animates.
class BlurFadeEffect final : public QGraphicsEffect
{
    Q_OBJECT
public:
    // The blur at which the softened copy alone is drawn: the island's largest.
    static constexpr qreal fullBlur = 14;

    explicit BlurFadeEffect(QObject *parent = nullptr);

    BlurFade blurFade() const { return m_blurFade; }
    // Both repaint the widget when they change.
    void setBlurFade(const BlurFade &blurFade);
    // The outline the layer is cut to, in the widget's coordinates; empty: not clipped.
    void setClipPath(const QPainterPath &clip);
    QPainterPath clipPath() const { return m_clip; }

protected:
    void draw(QPainter *painter) override;

private:
    const QPixmap &softened(const QPixmap &picture);

    BlurFade m_blurFade;
    QPainterPath m_clip;
    qint64 m_softenedKey = 0;
    QPixmap m_softened;
};
