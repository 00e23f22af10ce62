#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "App/Shell/IslandAccent.h"

class QAbstractButton;

// What an empty palette says instead of an empty row: a symbol, a title, a message and, when both
// a title and an action are given, one button.
struct EmptyState
{
    QString icon;
    QString title;
    QString message;
    std::optional<QString> actionTitle;

    friend bool operator==(const EmptyState &, const EmptyState &) = default;
};

// An empty state centred in its box: the symbol (24 points, secondary text colour), the title (14
// points semibold, white 92 %), the message (12 points, wrapped within 420 points, centred) and the
// button (12 points semibold on an accent-coloured capsule, 28 high), 8 points apart.
class EmptyStateView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int messageWidth = 420;
    static constexpr int spacing = 8;
    static constexpr int buttonHeight = 28;

    // `action` may be empty: no button then.
    EmptyStateView(EmptyState state, std::function<void()> action, IslandAccent accent,
                   QWidget *parent = nullptr);

    // The button's text colour on the accent: black at 85 % on the light accents (yellow, teal,
    // green, graphite), white on the others.
    static QColor buttonTextColor(IslandAccent accent);

    const EmptyState &state() const { return m_state; }
    // The button; none when the state shows none.
    QAbstractButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Layout
    {
        QRectF icon, title, message, button;
    };
    Layout layout() const;

    EmptyState m_state;
    std::function<void()> m_action;
    IslandAccent m_accent;
    QAbstractButton *m_button = nullptr;
};
