#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class DesktopWindows;
class PasteStack;
class PasteStackView;
class QWidget;
class AppSettings;

// The paste stack's floating panel: a small window in the top-right corner of the main screen that
// shows the queue. It never takes the keyboard focus from the app the user pastes into, stays above
// other windows on every desktop (outside the window manager), and can be dragged by its
// background. Made once, then shown and hidden. Main thread only.
class PasteStackPanelController final : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize panelSize{280, 320};
    // The panel's top-right corner from the top-right corner of the main screen's visible frame.
    static constexpr int rightInset = 16;
    static constexpr int topInset = 12;

    struct Environment
    {
        // The main screen's frame less panels and docks; none without a screen. Default: the
        // primary screen's available geometry.
        std::function<std::optional<QRect>()> mainVisibleFrame;
        // Whether a compositor blends translucent pixels; without one the panel is shaped by a
        // mask instead. Default: never (the mask always works).
        std::function<bool()> isCompositing;
    };

    // `stack` and `settings` (the accent colour) must outlive the controller.
    PasteStackPanelController(PasteStack &stack, const AppSettings &settings, Environment environment = {},
                              QObject *parent = nullptr);
    ~PasteStackPanelController() override;

    QWidget *panel() const { return m_panel.get(); }
    PasteStackView *view() const { return m_view; }

    // Places the panel at its corner of the main screen (a position the user dragged it to lasts
    // until the next show) and brings it to the front without taking the focus. Without a main
    // screen it is brought to the front where it is.
    void show();
    // Orders it out; it is kept for the next show.
    void hide();

    // Where the panel's top-left corner goes in a visible frame.
    static QPoint placement(const QRect &visibleFrame, QSize size = panelSize);

private:
    Environment m_env;
    std::unique_ptr<QWidget> m_panel;
    PasteStackView *m_view = nullptr;   // a child of the panel
};
