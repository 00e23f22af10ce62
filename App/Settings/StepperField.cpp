/*
 * Shows a bounded number between a minus and a plus button and writes each change back through the
 * setting binding. The field keeps no copy of the number: clicks, direct calls and screen reader
 * actions end in decrement, increment or setValue, which store through the binding and then call
 * refresh to read it back into the label and the buttons' enabled states. A change the owner makes
 * by itself shows only after the next refresh. One factory makes the accessible interfaces, and it
 * has to be installed before Qt first asks for one.
 */
#include "App/Settings/StepperField.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Settings/AppPalette.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingsText.h"

using namespace Qt::StringLiterals;

namespace {

// Declared ahead because StepperButton's constructor calls it, while the factory it installs needs
// that class complete.
void installStepperAccessibleFactory();

// A minus or plus symbol, clickable over its whole 28-point square, without a bezel; ringed while
// the keyboard is on it.
class StepperButton final : public StyledButton
{
public:
    StepperButton(QString symbol, const QString &name, QWidget *parent)
        : StyledButton(parent)
        , m_symbol(std::move(symbol))
    {
        installStepperAccessibleFactory();   // before the name below makes an interface
        setFixedSize(StepperField::buttonSide, StepperField::buttonSide);
        setAccessibleName(name);
        setFocusPolicy(Qt::TabFocus);
        setAutoRepeat(false);
    }

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor ink = SettingsText::primary();
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.3f);
        else if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6f);
        Symbols::draw(painter, QRectF(rect()), m_symbol, 10, ink);
        paintFocusRing(painter, QRectF(rect()), AppStyle::radii.button);
    }

private:
    QString m_symbol;
};

// A minus or plus: a push button named by what it does to which setting.
class StepperButtonAccessible final : public QAccessibleWidget
{
public:
    StepperButtonAccessible(StepperButton *button, StepperField *field)
        : QAccessibleWidget(button, QAccessible::Button)
        , m_field(field)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // The name is put together at each query: "Decrease" for a setting called "Speed"
            // reads "Decrease Speed", and an unnamed setting leaves the bare verb without a
            // trailing space.
            const QString setting = SettingRow::settingName(m_field);
            const QString verb = widget()->accessibleName();
            return setting.isEmpty() ? verb : verb + u' ' + setting;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        auto *button = static_cast<QAbstractButton *>(widget());
        if (name == pressAction() && button->isEnabled())
            button->click();
    }

private:
    StepperField *m_field;
};

// The field: a spin box with the setting's value; its actions step it as the buttons do.
class StepperFieldAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit StepperFieldAccessible(StepperField *field)
        : QAccessibleWidget(field, QAccessible::SpinBox)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the value interface is the second base, so its address differs from
        // the object's, and a void pointer cannot be adjusted later.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return SettingRow::settingName(field());
        case QAccessible::Value:
            return field()->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QVariant currentValue() const override { return field()->value(); }
    void setCurrentValue(const QVariant &value) override { field()->setValue(value.toDouble()); }
    QVariant maximumValue() const override { return field()->upper(); }
    QVariant minimumValue() const override { return field()->lower(); }
    QVariant minimumStepSize() const override { return field()->step(); }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString &name) override
    {
        if (!field()->isEnabled())
            return;
        if (name == increaseAction())
            field()->increment();
        else if (name == decreaseAction())
            field()->decrement();
    }

private:
    StepperField *field() const { return static_cast<StepperField *>(widget()); }
};

QAccessibleInterface *stepperAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("StepperField") && object && object->isWidgetType())
        return new StepperFieldAccessible(static_cast<StepperField *>(object));
    // StepperButton has no Q_OBJECT, so its class name is not its own and only the dynamic cast
    // can recognise it.
    if (auto *button = dynamic_cast<StepperButton *>(object)) {
        if (auto *field = qobject_cast<StepperField *>(button->parentWidget()))
            return new StepperButtonAccessible(button, field);
    }
    return nullptr;
}

void installStepperAccessibleFactory()
{
    // Qt skips a factory function it already holds, so every button and field may call this.
    QAccessible::installFactory(stepperAccessibleFactory);
}

} // namespace

StepperField::StepperField(SettingBinding<double> value, double step, double lower, double upper,
                           std::function<QString(double)> label, QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_step(step)
    , m_lower(lower)
    , m_upper(upper)
    , m_label(std::move(label))
    , m_minus(new StepperButton(u"minus"_s, u"Decrease"_s, this))
    , m_text(new QLabel(this))
    , m_plus(new StepperButton(u"plus"_s, u"Increase"_s, this))
{
    installStepperAccessibleFactory();
    m_text->setFont(IslandFont::system(12, QFont::Normal, IslandFont::Design::monospaced));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(valueMinimumWidth);
    SettingsText::setColor(m_text, SettingsText::primary());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_minus);
    layout->addWidget(m_text);
    layout->addWidget(m_plus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_minus, &QAbstractButton::clicked, this, &StepperField::decrement);
    connect(m_plus, &QAbstractButton::clicked, this, &StepperField::increment);
    refresh();
}

double StepperField::decremented(double value, double step, double lower)
{
    // The last step may be shorter than the others: 0.3 less 0.25 with a lower limit of 0.1 gives
    // 0.1, not 0.05. The limit comes first on purpose: for a NaN value std::max then returns the
    // limit, as std::min does in incremented.
    return std::max(lower, value - step);
}

double StepperField::incremented(double value, double step, double upper)
{
    return std::min(upper, value + step);
}

void StepperField::refresh()
{
    const double value = m_value.get();
    const QString text = m_label(value);
    // A change that the label function rounds away leaves the text alone and sends no
    // accessibility event.
    if (m_text->text() != text) {
        m_text->setText(text);
        m_minus->setAccessibleDescription(text);
        m_plus->setAccessibleDescription(text);
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, value);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Outside the text check, because a value can reach a limit while its text stays the same.
    m_minus->setEnabled(canDecrement(value, m_lower));
    m_plus->setEnabled(canIncrement(value, m_upper));
}

void StepperField::decrement()
{
    const double value = m_value.get();
    // Screen reader actions and direct calls bypass the disabled button, so the limit is tested
    // again on a fresh value. Without this, a stored 0 with a lower limit of 1 would be raised to
    // 1 by a minus.
    if (!canDecrement(value, m_lower))
        return;
    m_value.set(decremented(value, m_step, m_lower));
    refresh();
}

void StepperField::increment()
{
    const double value = m_value.get();
    // Mirrors decrement: a stored 12 with an upper limit of 10 stays 12 instead of dropping to 10
    // on a plus.
    if (!canIncrement(value, m_upper))
        return;
    m_value.set(incremented(value, m_step, m_upper));
    refresh();
}

void StepperField::setValue(double value)
{
    // NaN would pass through std::clamp unchanged and be stored; infinities are dropped here too,
    // not clamped to a limit.
    if (!std::isfinite(value))
        return;
    // std::clamp requires m_lower <= m_upper, which the constructor does not check.
    m_value.set(std::clamp(value, m_lower, m_upper));
    refresh();
}

QString StepperField::text() const
{
    // The text as of the last refresh, whereas value() reads the binding live.
    return m_text->text();
}

void StepperField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppPalette::controlStroke(), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-point pen is centred on its path, so the half-point inset keeps the whole stroke inside
    // the widget, and the radius of 5.5 gives its outer edge the full 6.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}
