#include "App/Settings/StepperField.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Settings/AppPalette.h"
#include "App/Settings/SettingsText.h"

using namespace Qt::StringLiterals;

namespace {

// A minus or plus symbol, clickable over its whole 28-point square, without a bezel; ringed while
// the keyboard is on it.
class StepperButton final : public StyledButton
{
public:
    StepperButton(QString symbol, const QString &name, QWidget *parent)
        : StyledButton(parent)
        , m_symbol(std::move(symbol))
    {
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
    if (m_text->text() != text) {
        m_text->setText(text);
        m_minus->setAccessibleDescription(text);
        m_plus->setAccessibleDescription(text);
    }
    m_minus->setEnabled(canDecrement(value, m_lower));
    m_plus->setEnabled(canIncrement(value, m_upper));
}

void StepperField::decrement()
{
    const double value = m_value.get();
    if (!canDecrement(value, m_lower))
        return;
    m_value.set(decremented(value, m_step, m_lower));
    refresh();
}

void StepperField::increment()
{
    const double value = m_value.get();
    if (!canIncrement(value, m_upper))
        return;
    m_value.set(incremented(value, m_step, m_upper));
    refresh();
}

QString StepperField::text() const
{
    return m_text->text();
}

void StepperField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppPalette::controlStroke(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}
