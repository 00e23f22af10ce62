/*
 * Provides the shared skeleton of the step screens: a text label helper, a fixed-width column of
 * header and content, a strip of buttons, and the function that stacks column and strip on a
 * screen. A screen first creates its content and buttons, then passes them to ScreenFrame and
 * StepActions, which become their parents, and finally calls layOutStepScreen. Sizes are read
 * during construction, so buttons must be fully set up before they are handed over.
 */
#include "App/Onboarding/ScreenFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "App/Island/IslandFont.h"
#include "App/Onboarding/OnboardingPalette.h"

QLabel *makeOnboardingLabel(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color,
                            QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(IslandFont::system(pointSize, weight));
    QPalette palette = label->palette();
    // QLabel draws its text in the WindowText role; the rest of the palette stays as it was.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Plain text keeps QLabel from guessing a format, so markup-like characters show as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

ScreenFrame::ScreenFrame(const QString &title, const QString &subtitle, const QList<QWidget *> &content,
                         QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(width);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    m_title = makeOnboardingLabel(title, 28, QFont::Bold, OnboardingPalette::primaryText(), this);
    // Replaces the font the helper has just set, because the helper has no parameter for the
    // rounded design.
    m_title->setFont(IslandFont::system(28, QFont::Bold, IslandFont::Design::rounded));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    m_title->setAccessibleName(title);
    header->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = makeOnboardingLabel(subtitle, 14, QFont::Normal, OnboardingPalette::secondaryText(), this);
        m_subtitle->setAlignment(Qt::AlignHCenter);
        m_subtitle->setWordWrap(true);
        header->addWidget(m_subtitle);
    }
    // The header layout has no parent until this call gives it to the column, so it always comes
    // before the content.
    m_column->addLayout(header);
    for (QWidget *view : content) {
        // Views that grow (the main button) take the column's width; the others are centred.
        if (view->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
            m_column->addWidget(view);
        else
            m_column->addWidget(view, 0, Qt::AlignHCenter);
    }
}

// The back and secondary buttons may be null, but main is required and is used without a check.
StepActions::StepActions(QWidget *back, QWidget *main, QWidget *secondary, QWidget *parent)
    : QWidget(parent)
{
    // The strip is 480 by 76: 42 for the main button, 10 between and 24 for the secondary line.
    setFixedSize(ScreenFrame::width, height);
    // Placed by hand rather than by a layout: their places are fixed, whatever their titles.
    const int mainLeft = (ScreenFrame::width - mainButtonWidth) / 2;
    for (QWidget *button : {back, main, secondary}) {
        if (button)
            button->setParent(this);
    }
    // The main button starts at (480 - 372) / 2 = 54, so the back button ends at 42, 12 before it.
    // One 30 wide would start at 12.
    if (back)
        back->move(mainLeft - 12 - back->width(), 0);
    main->setGeometry(mainLeft, 0, mainButtonWidth, main->height());
    if (secondary) {
        // The width follows the title but is capped at the strip's 480; a hint of 140 is placed at
        // x = 170. The height is always secondaryHeight, whatever the hint says.
        const QSize size = secondary->sizeHint().boundedTo(QSize(ScreenFrame::width, secondaryHeight));
        secondary->setGeometry((ScreenFrame::width - size.width()) / 2, secondaryTop, size.width(), secondaryHeight);
    }
}

void layOutStepScreen(QWidget *screen, ScreenFrame *frame, StepActions *actions)
{
    // Installs the layout on the screen itself, so the screen must not have one yet.
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // Centred between stretches rather than by alignment: an aligned item is asked its height for the
    // whole screen's width, which leaves its wrapped texts a line short at the frame's own width.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(frame);
    centred->addStretch(1);
    layout->addLayout(centred);
    // Equal stretches above and below the frame share the spare height. The fixed spacing after
    // them keeps at least 18 between the frame and the buttons when there is none to share.
    layout->addStretch(1);
    layout->addSpacing(ScreenFrame::spacing);
    layout->addWidget(actions, 0, Qt::AlignHCenter | Qt::AlignBottom);
}
