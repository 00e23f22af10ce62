#pragma once

#include "App/Island/StyledButton.h"
#include "App/Shell/IslandAccent.h"

// One highlight colour of the Appearance pane: a 20-point circle of the accent's colour, inset 3
// points (26 by 26 overall, taking clicks in a circle over that area), with a 2-point ring in the
// primary text colour around it while it is the chosen one (the focus ring takes that place while
// the keyboard is on it). Screen readers see a radio button named after the colour, checked while
// chosen, whose action chooses it as a click does.
class AccentSwatch final : public StyledButton
{
    Q_OBJECT
public:
    static constexpr int side = 26;
    static constexpr int circle = 20;

    explicit AccentSwatch(IslandAccent accent, QWidget *parent = nullptr);

    IslandAccent accent() const { return m_accent; }
    // Shows or hides the ring (the owner's choice; no signal).
    void setChosen(bool chosen);
    bool isChosen() const { return isChecked(); }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override {}

private:
    IslandAccent m_accent;
};

// The row of the eight swatches: to a screen reader, the group the radio buttons belong to, named
// by the setting they choose.
class AccentSwatchGroup final : public QWidget
{
    Q_OBJECT
public:
    explicit AccentSwatchGroup(const QString &name, QWidget *parent = nullptr);
};
