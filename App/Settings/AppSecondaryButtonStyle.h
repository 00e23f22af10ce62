#pragma once

#include <QColor>

#include "App/Settings/AppButtonStyle.h"

// The settings panes' plain button: the label in the system font at 12 points medium weight, in
// the palette's primary text colour, on white 8 % (14 % while pressed) with a 1-point outline in
// the control stroke. Opacity 0.4 when disabled, else 1: pressing changes only the fill.
class AppSecondaryButtonStyle final : public AppButtonStyle
{
    Q_OBJECT
public:
    AppSecondaryButtonStyle() = default;

    // Styles `button` (which owns the style from then on).
    static AppSecondaryButtonStyle *apply(QAbstractButton *button);

    static QColor fillColor(bool pressed);
    static qreal opacity(bool enabled) { return enabled ? 1.0 : 0.4; }
    static QFont font();
    static void paintButton(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
                            bool pressed);

    QFont labelFont() const override { return font(); }
    void paint(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
               bool pressed) const override;
};
