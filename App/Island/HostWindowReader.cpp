/*
 * Reports a widget's top-level window through a queued callback, and switches a control's cursor
 * on enter and leave through an event filter.
 */
#include "App/Island/HostWindowReader.h"

#include <QEvent>
#include <QPointer>

HostWindowReader::HostWindowReader(std::function<void(QWidget *)> onWindow, QWidget *parent)
    : QWidget(parent)
    , m_onWindow(std::move(onWindow))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void HostWindowReader::refresh()
{
    QPointer<HostWindowReader> self(this);
    // Queued, so the callback runs after the constructor or caller has returned, when parenting
    // may have changed; two refreshes give two reports.
    QMetaObject::invokeMethod(this, [self] {
        if (!self || !self->m_onWindow)
            return;
        // The window the view is in when the report runs; a widget without a parent is in none.
        QWidget *top = self->window();
        // window() returns the widget itself when it has no parent, which is reported as nullptr.
        self->m_onWindow(top == self.data() ? nullptr : top);
    }, Qt::QueuedConnection);
}

namespace {

class HoverPointerFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && event->type() == QEvent::Enter)
            widget->setCursor(Qt::PointingHandCursor);
        else if (widget && event->type() == QEvent::Leave)
            widget->setCursor(Qt::ArrowCursor);
        // False passes the event on, so the control still handles its own enter and leave.
        return false;
    }
};

} // namespace

void hoverPointer(QWidget *control)
{
    control->installEventFilter(new HoverPointerFilter(control));
}
