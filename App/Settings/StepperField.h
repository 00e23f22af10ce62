#pragma once

#include <QWidget>

#include <functional>

#include "App/Settings/SettingBinding.h"

class QAbstractButton;
class QLabel;

// A compact stepper for a number: a minus button, the value as its label function writes it, and
// a plus button, inside a 1-point rounded outline. Minus stores max(lower, value - step) and is
// disabled while value <= lower; plus stores min(upper, value + step) and is disabled while
// value >= upper. The result of a step is stored as computed, without rounding to the step grid,
// so the label decides how a value such as 0.30000000000000004 reads.
//
// A screen reader reads the field as a spin box named by its setting (its accessible name, else
// its row's title), with the value, its range and step, and "Decrease <setting>" and
// "Increase <setting>" buttons that act as the minus and plus do.
class StepperField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int buttonSide = 28;
    static constexpr int valueMinimumWidth = 44;
    static constexpr qreal cornerRadius = 6;

    StepperField(SettingBinding<double> value, double step, double lower, double upper,
                 std::function<QString(double)> label, QWidget *parent = nullptr);

    // The step rules, on their own.
    static double decremented(double value, double step, double lower);
    static double incremented(double value, double step, double upper);
    static bool canDecrement(double value, double lower) { return !(value <= lower); }
    static bool canIncrement(double value, double upper) { return !(value >= upper); }

    // Re-reads the owner's value: the text and the two buttons' enabled states.
    void refresh();
    void decrement();
    void increment();

    double value() const { return m_value.get(); }
    double step() const { return m_step; }
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    // Stores `value` clamped to the range, as a screen reader setting the value does.
    void setValue(double value);

    QAbstractButton *minusButton() const { return m_minus; }
    QAbstractButton *plusButton() const { return m_plus; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingBinding<double> m_value;
    double m_step;
    double m_lower;
    double m_upper;
    std::function<QString(double)> m_label;
    QAbstractButton *m_minus;
    QLabel *m_text;
    QAbstractButton *m_plus;
};
