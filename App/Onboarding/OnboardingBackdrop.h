#pragma once

#include <QWidget>

// The setup window's background: the dark app background with a faint gold glow that falls from
// the middle of the top edge (gold at 0.16 out to radius 20, clear at radius 420).
class OnboardingBackdrop final : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingBackdrop(QWidget *parent = nullptr);

    static QColor background();

protected:
    void paintEvent(QPaintEvent *event) override;
};
