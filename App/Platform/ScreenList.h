#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// One display as the island sees it. Geometry is in global device-independent pixels with y
// growing downward (Qt's convention): the top edge of a screen is frame.top(). Every rule that
// places the island is written in these coordinates; nothing above this layer flips y.
struct DisplayScreen
{
    // The display's stable identity as decimal text (an unsigned 32-bit number); empty when the
    // display has none, which leaves it out of the display choice.
    QString id;
    // What the display calls itself (maker and model); may be empty, and two displays of the same
    // model may carry the same name.
    QString localizedName;
    QRectF frame;
    // The parts of the top edge beside a camera housing, in the same global coordinates. Both
    // present means the display has a notch between them; Linux displays have neither.
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;

    bool hasNotch() const { return auxiliaryTopLeftArea && auxiliaryTopRightArea; }

    // Half-open: the left and top pixel rows belong to the display, the right and bottom edges to
    // whatever lies beyond, so a point on a shared edge is on exactly one display.
    bool contains(QPointF point) const
    {
        return point.x() >= frame.left() && point.x() < frame.right()
            && point.y() >= frame.top() && point.y() < frame.bottom();
    }

    friend bool operator==(const DisplayScreen &, const DisplayScreen &) = default;
};

// The displays, the main one and the pointer. Main thread only.
class ScreenList : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Every display in the system's order (the primary first on X11); empty while none is attached.
    virtual QList<DisplayScreen> screens() const = 0;
    // The primary display; none while no display is attached.
    virtual std::optional<DisplayScreen> mainScreen() const = 0;
    // The pointer in global coordinates.
    virtual QPointF mouseLocation() const = 0;

Q_SIGNALS:
    // A display came, went, moved, was resized or the primary changed. Several changes of one
    // reconfiguration arrive as one signal, after the event loop has seen them all.
    void screensChanged();
};
