#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A row that offers the restart which makes direct paste take effect: a green symbol, the
// explanation, and a "Restart Orbelle" button. Placed by the settings and the first-run setup.
class RestartToFinishRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QLatin1String message{"Allowed. Restart Orbelle to finish turning on direct paste."};

    // `restart` runs on the button: the permissions manager's relaunch, handed down by the window.
    explicit RestartToFinishRow(bool compact, std::function<void()> restart = {}, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    // The point size of the explanation: 11 compact, else 12.
    static int textPointSize(bool compact) { return compact ? 11 : 12; }

    QLabel *label() const { return m_label; }
    QPushButton *button() const { return m_button; }

private:
    bool m_compact;
    QLabel *m_label;
    QPushButton *m_button;
};
