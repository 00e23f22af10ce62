/*
 * An application-wide event filter turns a plain Return or Enter press into a click on the focused
 * button or an open list for the focused picker. install() hangs the filter on qApp; the filter
 * hands a key press at the focus widget to activate(), whose answer decides whether the event ends
 * there or travels on.
 */
#include "App/Island/KeyboardActivation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>

namespace KeyboardActivation {

namespace {

class ReturnFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Keys reach the window first and its focus widget next: act once, at the focus widget.
        if (widget != QApplication::focusWidget())
            return false;
        return activate(widget, *static_cast<QKeyEvent *>(event));
    }
};

// Clears itself when the application, the filter's parent, deletes the filter, so install() could
// then serve a new application.
QPointer<ReturnFilter> installed;

} // namespace

void install()
{
    if (installed || !qApp)
        return;
    installed = new ReturnFilter(qApp);
    qApp->installEventFilter(installed);
}

bool isActivationKey(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool activate(QWidget *focus, const QKeyEvent &event)
{
    if (!focus || !isActivationKey(event) || !focus->isEnabled())
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(focus)) {
        // A held key presses once, as Space does.
        if (!event.isAutoRepeat())
            button->animateClick();
        // A repeat is consumed too, so a held Return does not travel on to other handlers.
        return true;
    }
    if (auto *picker = qobject_cast<QComboBox *>(focus); picker && !picker->isEditable()) {
        if (!event.isAutoRepeat())
            picker->showPopup();
        return true;
    }
    return false;
}

} // namespace KeyboardActivation
