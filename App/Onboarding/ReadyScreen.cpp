/*
 * Shows two status rows and the buttons that end the setup, and keeps the rows in step with the
 * permissions model. The model's change signals lead to refreshRows, which turns each permission
 * into a Status through the static helpers and hands it to its StatusRow, whose labels and symbol
 * then show it. The constructor wires the signals, then fills the rows and sets the launching
 * state itself, so the first view needs no signal. The model is held by reference and must outlive
 * the screen.
 */
#include "App/Onboarding/ReadyScreen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Island/AppStyle.h"
#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"
#include "App/Onboarding/NavBackButton.h"
#include "App/Onboarding/OnboardingPalette.h"
#include "App/Onboarding/OnboardingPermissionsViewModel.h"
#include "App/Onboarding/PermissionsScreen.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ScreenFrame.h"

using namespace Qt::StringLiterals;

const QString ReadyScreen::title = u"You're set"_s;

// One status: a check mark (gold) or a dashed circle, the title, and the detail at the end.
class ReadyScreen::StatusRow final : public QWidget
{
public:
    // Builds the row with empty texts and an off status; setStatus has to follow before it says
    // anything useful.
    explicit StatusRow(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(ScreenFrame::width);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(10);
        m_symbol = new QWidget(this);
        // The box is sized from the same symbol size, 13, that eventFilter passes to
        // Symbols::draw; change both together.
        const int side = Symbols::pixelSize(13);
        m_symbol->setFixedSize(side, side);
        // The symbol is a plain QWidget without a paintEvent of its own for the icon, so the row
        // catches its paint events and draws there instead.
        m_symbol->installEventFilter(this);
        layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
        m_title = makeOnboardingLabel({}, 13, QFont::Medium, OnboardingPalette::primaryText(), this);
        layout->addWidget(m_title, 0, Qt::AlignVCenter);
        // The stretch pushes the detail to the row's right edge, whatever the length of the title.
        layout->addStretch(1);
        m_detail = makeOnboardingLabel({}, 11.5, QFont::Normal, OnboardingPalette::secondaryText(), this);
        layout->addWidget(m_detail, 0, Qt::AlignVCenter);
    }

    // Takes a copy of the status, which the symbol's later paints read, and passes the texts to
    // the labels at once.
    void setStatus(const Status &status)
    {
        m_status = status;
        m_title->setText(status.title);
        m_detail->setText(status.detail);
        // Gives assistive tools the row as one phrase, such as "Clipboard access: Saving copies in
        // the background".
        setAccessibleName(status.title + u": "_s + status.detail);
        // The labels repaint themselves when their text changes, but the symbol depends on
        // m_status alone and has to be told.
        m_symbol->update();
    }
    const Status &status() const { return m_status; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_symbol && event->type() == QEvent::Paint) {
            QPainter painter(m_symbol);
            Symbols::draw(painter, QRectF(m_symbol->rect()), m_status.on ? u"checkmark.circle.fill"_s : u"circle.dashed"_s,
                          13, m_status.on ? OnboardingPalette::gold() : OnboardingPalette::tertiaryText());
            // True ends the event here, so the symbol's own handler doesn't run after the drawing.
            // Other events go on as usual.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    // Paints only the rounded background; the labels and the symbol are child widgets and appear
    // on top of it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, OnboardingPalette::rowFill());
    }

private:
    Status m_status;
    QWidget *m_symbol;
    QLabel *m_title;
    QLabel *m_detail;
};

// The title is borrowed from PermissionsScreen, so both steps name this permission alike. Only the
// detail and the symbol depend on the flag.
ReadyScreen::Status ReadyScreen::accessibilityStatus(bool accessibility)
{
    return {accessibility, PermissionsScreen::inputControlTitle,
            accessibility ? u"Direct paste on"_s : u"Items will be copied, not pasted"_s};
}

ReadyScreen::Status ReadyScreen::clipboardStatus(bool clipboardAllowed)
{
    return {clipboardAllowed, u"Clipboard access"_s,
            clipboardAllowed ? u"Saving copies in the background"_s : u"Check your desktop if items stop appearing"_s};
}

QString ReadyScreen::primaryTitle(bool launching)
{
    return launching ? u"Opening…"_s : u"Start using it"_s;
}

// The order in the body matters: the rows and buttons must exist before the frame and StepActions
// take them, and before refreshRows and setLaunching use them.
ReadyScreen::ReadyScreen(OnboardingPermissionsViewModel &permissions, bool launching, std::function<void()> back,
                         std::function<void()> getStarted, std::function<void()> openSettings, QWidget *parent)
    : QWidget(parent)
    , m_permissions(permissions)
    , m_launching(launching)
{
    auto *statuses = new QWidget(this);
    auto *statusLayout = new QVBoxLayout(statuses);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_accessibilityRow = new StatusRow(statuses);
    m_clipboardRow = new StatusRow(statuses);
    statusLayout->addWidget(m_accessibilityRow);
    statusLayout->addWidget(m_clipboardRow);

    auto *backButton = new NavBackButton(std::move(back), this);
    // getStarted is copied here on purpose, since the lambda for the settings button below moves
    // the original away. Moving it here would leave that lambda with an emptied function.
    m_primary = new PrimaryButton(primaryTitle(launching), getStarted, this);

    auto *settings = new QPushButton(u"Open Settings instead"_s, this);
    settings->setFlat(true);
    settings->setCursor(Qt::PointingHandCursor);
    // Only the alpha of this colour reaches the style sheet, scaled to 0–255 over plain white: an
    // alpha of 0.4 would be written as 102.
    const QColor tertiary = OnboardingPalette::tertiaryText();
    // The ring is drawn in the border, always there but transparent, so that the focus costs no
    // room; the padding keeps it off the text, as the other buttons' rings are.
    settings->setStyleSheet(u"QPushButton { color: rgba(255, 255, 255, %1); border: 2px solid transparent; "
                            u"border-radius: 8px; padding: 4px 10px; background: transparent; }"
                            u"QPushButton:focus { border-color: %2; }"_s
                                .arg(qRound(tertiary.alphaF() * 255))
                                .arg(AppStyle::colors().focusRing.name()));
    // Finishes the setup first and opens the settings second. Either function may be empty, and
    // calling an empty std::function throws, hence the two checks.
    connect(settings, &QPushButton::clicked, this,
            [getStarted = std::move(getStarted), openSettings = std::move(openSettings)] {
                if (getStarted)
                    getStarted();
                if (openSettings)
                    openSettings();
            });
    // The font has to be set before StepActions is built below, because that constructor reads the
    // button's sizeHint once and fixes its geometry from it.
    settings->setFont(IslandFont::system(12));
    m_openSettings = settings;

    m_frame = new ScreenFrame(title, {}, {statuses}, this);
    layOutStepScreen(this, m_frame, new StepActions(backButton, m_primary, settings, this));

    // Either signal refreshes both rows, which is simple and harmless, as setStatus just writes
    // the current state again. With this screen as receiver, Qt drops the connections when it is
    // destroyed.
    connect(&permissions, &OnboardingPermissionsViewModel::accessibilityChanged, this, &ReadyScreen::refreshRows);
    connect(&permissions, &OnboardingPermissionsViewModel::pasteboardChanged, this, &ReadyScreen::refreshRows);
    refreshRows();
    // The button already has the right title from its constructor; this call also disables it when
    // the screen opens while launching.
    setLaunching(launching);
}

void ReadyScreen::refreshRows()
{
    m_accessibilityRow->setStatus(accessibilityStatus(m_permissions.accessibility()));
    // Only the allowed state counts as on. Every other pasteboard state gets the dashed circle and
    // the hint to check the desktop.
    m_clipboardRow->setStatus(clipboardStatus(m_permissions.pasteboard() == ClipboardAccessState::allowed));
}

// Can be called again in either direction: false brings back the normal title and enables the
// button.
void ReadyScreen::setLaunching(bool launching)
{
    m_launching = launching;
    m_primary->setText(primaryTitle(launching));
    m_primary->setEnabled(!launching);
    m_primary->update();
}

QList<ReadyScreen::Status> ReadyScreen::shownStatuses() const
{
    // Reads the rows rather than the model, so the result is what is displayed, accessibility
    // first and clipboard second.
    return {m_accessibilityRow->status(), m_clipboardRow->status()};
}
