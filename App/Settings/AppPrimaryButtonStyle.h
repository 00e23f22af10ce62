#pragma once

#include <QColor>

#include "App/Shell/IslandAccent.h"
#include "App/Settings/AppButtonStyle.h"

class UserDefaults;

// The settings panes' prominent button: the label in the system font at 12 points semibold on the
// island's highlight colour. The highlight is read from "appearance.islandAccent" at every drawing
// (yellow when absent or unknown), so a button follows a new choice the next time it is drawn.
// Opacity 0.4 when disabled; when enabled 0.75 while pressed, else 1.
class AppPrimaryButtonStyle final : public AppButtonStyle
{
    Q_OBJECT
public:
    // `defaults` must outlive the style.
    explicit AppPrimaryButtonStyle(const UserDefaults &defaults);

    // Styles `button` (which owns the style from then on).
    static AppPrimaryButtonStyle *apply(QAbstractButton *button, const UserDefaults &defaults);

    // Black 85 % on the light accents (yellow, teal, green, graphite), white on the others.
    static QColor labelColor(IslandAccent accent);
    static QColor fillColor(IslandAccent accent) { return color(accent); }
    static qreal opacity(bool enabled, bool pressed);
    static QFont font();
    static void paintButton(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
                            bool pressed, IslandAccent accent);

    QFont labelFont() const override { return font(); }
    void paint(QPainter &painter, const QRectF &bounds, const QString &text, bool enabled,
               bool pressed) const override;

private:
    const UserDefaults &m_defaults;
};
