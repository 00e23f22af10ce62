#include "App/Island/BlurFadeEffect.h"

#include <QPainter>

#include <algorithm>

namespace {

// The softened copy is the picture at 1/8 of its size, drawn back at full size with smooth
// scaling: about the look of the island's largest blur, for the price of one small scaling.
constexpr int softenDivisor = 8;

} // namespace

BlurFade BlurFade::interpolated(const BlurFade &from, const BlurFade &to, qreal progress)
{
    return {std::max<qreal>(0, from.blur + (to.blur - from.blur) * progress),
            std::clamp<qreal>(from.opacity + (to.opacity - from.opacity) * progress, 0, 1)};
}

BlurFadeEffect::BlurFadeEffect(QObject *parent)
    : QGraphicsEffect(parent)
{
}

void BlurFadeEffect::setBlurFade(const BlurFade &blurFade)
{
    if (m_blurFade == blurFade)
        return;
    m_blurFade = blurFade;
    update();
}

void BlurFadeEffect::setClipPath(const QPainterPath &clip)
{
    if (m_clip == clip)
        return;
    m_clip = clip;
    update();
}

const QPixmap &BlurFadeEffect::softened(const QPixmap &picture)
{
    if (m_softenedKey != picture.cacheKey() || m_softened.isNull()) {
        const QSize small(std::max(1, picture.width() / softenDivisor), std::max(1, picture.height() / softenDivisor));
        m_softened = picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_softenedKey = picture.cacheKey();
    }
    return m_softened;
}

void BlurFadeEffect::draw(QPainter *painter)
{
    const qreal opacity = std::clamp<qreal>(m_blurFade.opacity, 0, 1);
    if (opacity <= 0)
        return;
    const qreal softness = std::clamp<qreal>(m_blurFade.blur / fullBlur, 0, 1);
    if (opacity >= 1 && softness <= 0 && m_clip.isEmpty()) {
        drawSource(painter);
        return;
    }
    // The layer is faded as one picture, not primitive by primitive.
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (picture.isNull())
        return;
    painter->save();
    if (!m_clip.isEmpty())
        painter->setClipPath(m_clip, Qt::IntersectClip);
    // Device pixels from here on: the picture covers its own pixel size, whatever its ratio.
    painter->setWorldTransform(QTransform());
    const QRectF target(offset, QSizeF(picture.size()));
    if (softness <= 0) {
        painter->setOpacity(opacity);
        painter->drawPixmap(target, picture, picture.rect());
    } else {
        // opacity × ((1 − s) × sharp + s × soft), drawn as the sharp picture and the soft one over
        // it, each at the alpha that gives that mix.
        const qreal softAlpha = opacity * softness;
        const qreal sharpAlpha = softAlpha >= 1 ? 0 : opacity * (1 - softness) / (1 - softAlpha);
        if (sharpAlpha > 0) {
            painter->setOpacity(sharpAlpha);
            painter->drawPixmap(target, picture, picture.rect());
        }
        const QPixmap &soft = softened(picture);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(softAlpha);
        painter->drawPixmap(target, soft, soft.rect());
    }
    painter->restore();
}
