#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The texts of the settings rows: a 13-point title in the primary colour and an 11-point hint in
// the secondary colour, which wraps onto as many lines as it needs. The window is always dark, so
// the two colours are the dark scheme's primary and secondary label colours.
namespace SettingsText {

QColor primary();     // white 85 %
QColor secondary();   // white 55 %
QFont titleFont();    // 13 points, regular
QFont hintFont();     // 11 points, regular

QLabel *makeTitle(const QString &text, QWidget *parent = nullptr);
// Wraps; never cut off vertically.
QLabel *makeHint(const QString &text, QWidget *parent = nullptr);
// A label in `color` and `font` (status lines, values).
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
void setColor(QLabel *label, const QColor &color);

} // namespace SettingsText
