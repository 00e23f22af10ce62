#pragma once

#include <QWidget>

#include <functional>

// Tells a view which window it is in: an empty child that, when made and on every update(),
// reports its top-level window (nullptr while in none) once, on the next turn of the main loop.
class HostWindowReader final : public QWidget
{
    Q_OBJECT
public:
    HostWindowReader(std::function<void(QWidget *window)> onWindow, QWidget *parent = nullptr);

    // One more deferred report, whether or not the window changed.
    void refresh();

private:
    std::function<void(QWidget *)> m_onWindow;
};

// Shows the pointing hand while the pointer is over `control`, and the arrow again when it leaves.
void hoverPointer(QWidget *control);
