/*
 * Shows the app icon, the welcome texts, a drawn picture of the palette and a start button, and
 * makes the cards in the picture breathe. showEvent starts a repeating animation whose value is a
 * time in seconds; its frames repaint the Illustration, which asks the screen for cardScale() and
 * draws its cards at that size. hideEvent stops the animation. The frame is built with the picture
 * as its content, and the icon is then inserted above the header.
 */
#include "App/Onboarding/WelcomeScreen.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "App/Onboarding/OnboardingPalette.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ScreenFrame.h"
#include "App/Shell/AppIcon.h"

using namespace Qt::StringLiterals;

const QString WelcomeScreen::title = u"Your clipboard, at the top of your screen"_s;
const QString WelcomeScreen::subtitle =
    u"Everything you copy is kept on this computer, searchable, and one keystroke away. Nothing ever leaves your machine."_s;

// A black panel holding three cards, the middle one brighter, each with three lines of "text".
class WelcomeScreen::Illustration final : public QWidget
{
public:
    // Keeps a pointer to the screen to read the card scale at every paint, so the scale is stored
    // in one place only.
    explicit Illustration(const WelcomeScreen *screen, QWidget *parent)
        : QWidget(parent)
        , m_screen(screen)
    {
        // The picture's own 18 above and below, and room for the panel's shadow.
        setFixedSize(300 + 2 * 30, 92 + 2 * 18 + 24);
        setAccessibleName(u"The palette: a strip of cards"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The widget is 360 by 152, so the panel starts at x = 30 and y = 18, which leaves most of
        // the spare height below for the shadow.
        const QRectF panel(QPointF(width() / 2.0 - 150, 18), QSizeF(300, 92));
        // A soft shadow: a few widening, fading outlines below the panel.
        for (int i = 12; i >= 1; --i) {
            // Goes from the widest shape, 24 beyond the panel, to the narrowest at 2. Opacity
            // rises from about 0.004 to 0.046 on the way, and the overlapping fills add up, so the
            // shadow is darkest near the panel.
            const qreal spread = i * 2.0;
            QPainterPath shadow;
            shadow.addRoundedRect(panel.translated(0, 12).adjusted(-spread, -spread, spread, spread),
                                  26 + spread, 26 + spread);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, float(0.6 / 12 * (1 - i / 13.0))));
        }
        QPainterPath body;
        body.addRoundedRect(panel, 26, 26);
        painter.fillPath(body, Qt::black);

        const qreal scale = m_screen->cardScale();
        // With the origin at the panel's centre, the cards scale about that point. The panel is
        // already drawn and keeps its size.
        painter.translate(panel.center());
        painter.scale(scale, scale);
        const qreal rowWidth = 3 * 78 + 2 * 10;
        for (int index = 0; index < 3; ++index) {
            // The row is 254 wide, so the cards begin at -127, -39 and 49 from the centre.
            const QRectF card(-rowWidth / 2 + index * (78 + 10), -30, 78, 60);
            QPainterPath shape;
            shape.addRoundedRect(card, 9, 9);
            painter.fillPath(shape, OnboardingPalette::white(index == 1 ? 0.16 : 0.08));
            const struct { qreal width; qreal opacity; } lines[] = {{34, 0.5}, {54, 0.25}, {44, 0.25}};
            qreal y = card.top() + 9;
            for (const auto &line : lines) {
                QPainterPath capsule;
                capsule.addRoundedRect(QRectF(card.left() + 9, y, line.width, 4), 2, 2);
                painter.fillPath(capsule, OnboardingPalette::white(line.opacity));
                // Each line is 4 high with a gap of 4, giving tops at -21, -13 and -5.
                y += 4 + 4;
            }
        }
    }

private:
    const WelcomeScreen *m_screen;
};

// The app's own icon over the welcome's title.
class WelcomeScreen::AppIconView final : public QWidget
{
public:
    explicit AppIconView(QWidget *parent)
        : QWidget(parent)
        , m_icon(AppIcon::icon())
    {
        setFixedSize(appIconSize, appIconSize);
        setAccessibleName(u"Orbelle"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // QIcon picks a pixmap to suit the rectangle and the painter's device, so none is cached
        // here.
        m_icon.paint(&painter, rect());
    }

private:
    QIcon m_icon;
};

// The frame callback uses m_illustration, which is only set in the body. That is why the pulse is
// started from showEvent and not from the initialiser list.
WelcomeScreen::WelcomeScreen(std::function<void()> next, std::function<bool()> reducedMotion, QWidget *parent)
    : QWidget(parent)
    , m_pulse(&AnimationFrames::main(), [this] { m_illustration->update(); })
{
    m_pulse.setMotionPolicy({std::move(reducedMotion), {}});
    m_appIcon = new AppIconView(this);
    m_illustration = new Illustration(this, this);
    m_primary = new PrimaryButton(u"Get started"_s, std::move(next), this);
    m_frame = new ScreenFrame(title, subtitle, {m_illustration}, this);
    // The frame's constructor has already put the header at index 0; inserting there moves it
    // below the icon.
    m_frame->column()->insertWidget(0, m_appIcon, 0, Qt::AlignHCenter);
    layOutStepScreen(this, m_frame, new StepActions(nullptr, m_primary, nullptr, this));
}

// The cosine runs from 1 to -1 and back, so the scale passes 0.98 at 0.8 s, midway to the top. It
// is equal at 0 and 3.2 s, so the repeat has no visible jump.
qreal WelcomeScreen::pulseScale(double seconds)
{
    // An ease-in-out between the two scales, there and back every 3.2 s.
    return 0.98 - 0.02 * std::cos(M_PI * seconds / 1.6);
}

// There are three cases: 0.96 before the first show, 1.0 once shown but with no animation running,
// and the moving value otherwise. m_pulseOn is never reset, so a hidden screen reports 1.0.
qreal WelcomeScreen::cardScale() const
{
    if (!m_pulseOn)
        return 0.96;
    if (!m_pulse.isRunning())
        return 1.0;
    return pulseScale(m_pulse.value());
}

void WelcomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_pulseOn = true;
    // The value goes from 0 to 3.2 in 3200 ms, so it can be passed to pulseScale as seconds. The
    // check keeps a repeated show event from throwing a running pulse back to its start.
    if (!m_pulse.isRunning())
        m_pulse.startRepeating(0, 3.2, std::chrono::milliseconds(3200));
    // Needed even if no animation runs, because setting m_pulseOn has changed the scale from 0.96
    // to 1.0.
    m_illustration->update();
}

void WelcomeScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Ends the repaints while the screen is hidden; the next show starts the breathing again from
    // 0.
    m_pulse.stop();
}
