#pragma once

#include <QList>
#include <QWidget>

#include "App/Onboarding/PrimaryButton.h"

class QLabel;
class QVBoxLayout;

// The frame of every step screen: a centred column 480 wide, spacing 18, that starts with a header
// (the title at 28 pt bold over the subtitle at 14 pt, wrapped and centred) and goes on with the
// screen's own content views. An empty subtitle leaves the header with the title alone.
class ScreenFrame final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 480;
    static constexpr int spacing = 18;

    ScreenFrame(const QString &title, const QString &subtitle, const QList<QWidget *> &content,
                QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }   // nullptr without a subtitle
    QVBoxLayout *column() const { return m_column; }

private:
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_column;
};

// The step's buttons, laid out the same on every step so that the main button keeps its place
// while the user walks through the steps: the main button centred, mainButtonWidth wide; the back
// button, where the step has one, at its left; under them a line of room for the step's secondary
// button (none: the room stays empty). Its parent is the step screen, which puts it at the foot of
// the stage. The buttons become its children, in reading order.
class StepActions final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int mainButtonWidth = 372;
    static constexpr int secondaryTop = PrimaryButton::buttonHeight + 10;
    static constexpr int secondaryHeight = 24;
    static constexpr int height = secondaryTop + secondaryHeight;

    StepActions(QWidget *back, QWidget *main, QWidget *secondary, QWidget *parent);
};

// A step screen's layout: the frame centred in the room above the step's actions, which sit at the
// foot of the screen.
void layOutStepScreen(QWidget *screen, ScreenFrame *frame, StepActions *actions);

// A text label in one of the setup window's colours, at a point size and weight.
QLabel *makeOnboardingLabel(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color,
                            QWidget *parent = nullptr);
