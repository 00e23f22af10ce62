#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include "App/Island/AnimationFrames.h"
#include "App/Island/StyledButton.h"
#include "App/Updates/AutoUpdater.h"


// One of the dialog's buttons: painted without QStyle, its hover animated.
class UpdateDialogButton final : public StyledButton
{
    Q_OBJECT
public:
    // `update` and `openPage` are the main button (a white capsule): "Update" where this copy
    // installs, "Open Release Page" where it can't; `releasePage` is the plain one after a failure;
    // `close` hides the window after a failure and while an update downloads or installs (which
    // goes on without the window).
    enum class Kind { later, update, releasePage, openPage, close };
    UpdateDialogButton(Kind kind, const QString &title, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void stateChanged() override;

private:
    Kind m_kind;
    double m_hover = 0;   // 0 away, 1 over (a spring may pass 1)
    AnimatedValue m_animation;
};

// The update dialog: the app's icon, "Update Available", a status line that follows the installer,
// and its buttons ("Later" and "Update" while idle where this copy installs, "Later" and "Open
// Release Page" where it can't, "Close" and "Open Release Page" after a failure, "Close" while
// downloading or installing). It promises an install only where one will happen. The main button
// has the focus as soon as it shows; Return presses the button the focus is on (the main one unless
// the user moved it), Escape hides the window in every state ("Later" while idle), Tab goes from
// button to button. It grows taller when its status needs more lines. Always dark.
class UpdateDialogView final : public QWidget
{
    Q_OBJECT
public:
    // Its size with a one-line status; sizeFor() is the size for a status.
    static constexpr QSize size{300, 210};

    // "Update Available": the dialog's title, which its window takes as its own.
    static QString title();

    // What the dialog shows for an installer state.
    struct Content
    {
        enum class Status { ready, downloading, installing, failed };
        Status status = Status::ready;
        QString text;                       // the status line
        double progress = 0;                // downloading
        QList<UpdateDialogButton::Kind> buttons;
    };
    // `installs`: whether "Update" would install here (the release has an archive and this copy
    // may replace itself).
    static Content content(const AutoUpdater::State &state, const QString &version, bool installs);
    // The dialog's size for `content`: `size`, taller where the status needs more room so that
    // none of it is cut off or hidden behind the buttons.
    static QSize sizeFor(const Content &content);

    UpdateDialogView(const UpdateServiceClient::Release &release, std::function<void()> onDismiss,
                     AutoUpdater &updater, QWidget *parent = nullptr);

    // The buttons shown now, in order.
    QList<UpdateDialogButton *> buttons() const;
    UpdateDialogButton *button(UpdateDialogButton::Kind kind) const;
    // The main button ("Update" or "Open Release Page"), or none while nothing can be pressed.
    UpdateDialogButton *mainButton() const;
    // The shown button that has the focus, if any.
    UpdateDialogButton *focusedButton() const;
    QString statusText() const { return m_content.text; }

    // The actions, as the buttons run them.
    void later();
    void startUpdate();
    void openReleasePage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The window moves when its background is dragged.
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void follow(const AutoUpdater::State &state);
    void layoutButtons();
    void focusMainButton();
    bool installs() const;

    UpdateServiceClient::Release m_release;
    std::function<void()> m_onDismiss;
    AutoUpdater &m_updater;
    QIcon m_appIcon;   // the app's own, drawn at 60 points
    Content m_content;
    UpdateDialogButton *m_later = nullptr;
    UpdateDialogButton *m_update = nullptr;
    UpdateDialogButton *m_releasePage = nullptr;
    UpdateDialogButton *m_openPage = nullptr;
    UpdateDialogButton *m_close = nullptr;

    // The entrance: a snapshot fades in and grows to full size, then the live dialog returns.
    bool m_appeared = false;
    double m_appear = 1;
    QPixmap m_snapshot;
    AnimatedValue m_entrance;
    AnimatedValue m_spinner;
    double m_spin = 0;
};
