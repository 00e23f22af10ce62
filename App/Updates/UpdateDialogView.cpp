/*
 * Shows the update dialog and keeps it in step with the updater. follow() takes an AutoUpdater
 * state, has content() turn it into a status, a text and a list of buttons, then sizes the dialog
 * and lays the buttons out. The five buttons live as long as the dialog; m_content.buttons decides
 * which of them show and in what order. Title and status are painted, not widgets, so accessible
 * interfaces stand in for them. On the first show a snapshot of the dialog is animated, and the
 * real buttons come back once m_appear reaches 1.
 */
#include "App/Updates/UpdateDialogView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <QPointer>

#include <array>
#include <cmath>

#include "App/Island/AppStyle.h"
#include "App/Island/IslandAnimation.h"
#include "App/Shell/AppIcon.h"

using namespace Qt::StringLiterals;

namespace {

using AppStyle::white;

// Sizes are in pixels, like the row constants below, so the texts keep to their rows whatever
// point size the application's font has.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The texts the dialog paints, for a screen reader: its title and its status line (the version on
// offer, the progress, or what went wrong).
class UpdateDialogTextAccessible final : public QAccessibleInterface
{
public:
    enum class Which { title, status };

    UpdateDialogTextAccessible(UpdateDialogView *dialog, Which which)
        : m_dialog(dialog)
        , m_which(which)
    {
    }

    // The QPointer turns null when the dialog is destroyed, so an interface that a screen reader
    // still holds reports itself invalid instead of reaching into a dead widget.
    bool isValid() const override { return m_dialog; }
    // No QObject stands behind a painted text. Qt therefore can't find this interface through an
    // object, and UpdateDialogAccessible keeps it by its id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_dialog ? m_dialog->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_dialog); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !m_dialog)
            return {};
        return m_which == Which::title ? UpdateDialogView::title() : m_dialog->statusText();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        // A failure can come with an empty message; the status line then counts as invisible
        // rather than as a text without a name.
        state.invisible = text(QAccessible::Name).isEmpty();
        return state;
    }

private:
    QPointer<UpdateDialogView> m_dialog;
    Which m_which;
};

// The dialog: its painted texts first, then its buttons.
class UpdateDialogAccessible final : public QAccessibleWidget
{
public:
    explicit UpdateDialogAccessible(UpdateDialogView *dialog)
        : QAccessibleWidget(dialog, QAccessible::Client)
    {
        // Registering hands the interface to Qt's accessibility cache and gives back an id. The
        // order is fixed: the title is at 0 and the status at 1, where statusText() looks for it.
        m_texts = {QAccessible::registerAccessibleInterface(
                       new UpdateDialogTextAccessible(dialog, UpdateDialogTextAccessible::Which::title)),
                   QAccessible::registerAccessibleInterface(
                       new UpdateDialogTextAccessible(dialog, UpdateDialogTextAccessible::Which::status))};
    }
    ~UpdateDialogAccessible() override
    {
        // With no QObject whose end would remove them, the two interfaces stay in Qt's cache until
        // they are deleted by id here.
        for (QAccessible::Id id : m_texts)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(m_texts.size()) + QAccessibleWidget::childCount(); }
    // Indexes 0 and 1 are the painted texts and the widget children follow, so index 2 asks the
    // base class for its child 0. childCount() and indexOfChild() have to use the same shift.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index < int(m_texts.size()))
            return QAccessible::accessibleInterface(m_texts.at(size_t(index)));
        return QAccessibleWidget::child(index - int(m_texts.size()));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (size_t index = 0; index < m_texts.size(); ++index) {
            if (QAccessible::accessibleInterface(m_texts.at(index)) == child)
                return int(index);
        }
        // "Not found" has to stay -1: shifted by the two texts it would become 1, the index of the
        // status line.
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : widgetIndex + int(m_texts.size());
    }

    // The status line, to tell a screen reader it changed.
    QAccessibleInterface *statusText() const { return QAccessible::accessibleInterface(m_texts.at(1)); }

private:
    std::array<QAccessible::Id, 2> m_texts{};
};

// Qt offers a factory the class names along an object's inheritance chain, and null lets it look
// further. The comparison with the class name is what makes the static_cast valid.
QAccessibleInterface *updateDialogAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("UpdateDialogView") && object && object->isWidgetType())
        return new UpdateDialogAccessible(static_cast<UpdateDialogView *>(object));
    return nullptr;
}

// Rows of the column, top to bottom.
constexpr int iconTop = 30;
constexpr int iconSize = 60;
constexpr int titleTop = iconTop + iconSize + 14;
constexpr int titleHeight = 20;
// The rows add up from the top: the title starts at 30 + 60 + 14 = 104 and the status at 104 + 20
// + 5 = 129.
constexpr int statusTop = titleTop + titleHeight + 5;
constexpr int buttonHeight = 34;
constexpr int buttonBottomSpace = 26;
// A one-line status's height; a taller status moves the buttons down and the dialog grows.
constexpr int statusLineHeight = 16;
// Wrapping widths for the ready and failed texts. statusHeight() measures with them and
// paintEvent() paints with them, so a change applies to both.
constexpr int readyTextWidth = 260;
constexpr int failedTextWidth = 200;
// The downloading status: the bar 4 below the status's top, 4 high, its text 6 under it.
constexpr int progressTextTop = 4 + 4 + 6;
constexpr int progressTextHeight = 14;

QFont statusFont(UpdateDialogView::Content::Status status)
{
    using Status = UpdateDialogView::Content::Status;
    // Used for measuring as well as for painting; with different sizes in the two places a wrapped
    // text could need more lines than the dialog made room for.
    return systemFont(status == Status::failed || status == Status::downloading ? 11 : 12);
}

// The height the status takes under the title.
int statusHeight(const UpdateDialogView::Content &content)
{
    using Status = UpdateDialogView::Content::Status;
    const QFontMetrics metrics(statusFont(content.status));
    switch (content.status) {
    case Status::ready:
        // The rectangle is 65536 high, in effect without a limit, so the width alone decides the
        // wrapping and the result is the height that the wrapped text needs.
        return std::max(statusLineHeight,
                        metrics.boundingRect(QRect(0, 0, readyTextWidth, 1 << 16), Qt::AlignHCenter | Qt::TextWordWrap,
                                             content.text)
                            .height());
    case Status::failed:
        return std::max(statusLineHeight,
                        metrics.boundingRect(QRect(0, 0, failedTextWidth, 1 << 16),
                                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, content.text)
                            .height());
    case Status::downloading:
        // The text starts 4 + 4 + 6 = 14 below the status's top and takes at least 14, so this
        // status is 28 high or more and the dialog is at least 12 taller than with a one-line
        // status.
        return progressTextTop + std::max(progressTextHeight, metrics.height());
    case Status::installing:
        return statusLineHeight;
    }
    return statusLineHeight;
}

} // namespace

// --- Buttons ----------------------------------------------------------------------------------------

UpdateDialogButton::UpdateDialogButton(Kind kind, const QString &title, QWidget *parent)
    : StyledButton(parent)
    , m_kind(kind)
    , m_animation(&AnimationFrames::main(), [this] {
        // m_hover keeps the value of the latest frame; paintEvent() draws from it and
        // stateChanged() starts the next animation from it.
        m_hover = m_animation.value();
        update();
    })
{
    // The text has to be set before resize(), because sizeHint() measures it for openPage.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click doesn't move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    resize(sizeHint());
}

QSize UpdateDialogButton::sizeHint() const
{
    switch (m_kind) {
    case Kind::later:
    case Kind::close:
        return {88, buttonHeight};
    case Kind::update:
        return {100, buttonHeight};
    case Kind::releasePage:
        return {160, buttonHeight};
    case Kind::openPage: {
        QFont font = systemFont(13, QFont::DemiBold);
        // 16 of space on each side of the text, and never narrower than the 100 of "Update". A
        // longer translation widens the button.
        return {std::max(100, QFontMetrics(font).horizontalAdvance(text()) + 32), buttonHeight};
    }
    }
    return {};
}

void UpdateDialogButton::stateChanged()
{
    const qreal target = isHovering() ? 1.0 : 0.0;
    // The pointer neither came nor went, so the running animation is left alone; the repaint
    // covers whatever else changed, such as the look of the focus.
    if (target == m_animation.target()) {
        update();
        return;
    }
    // The two kinds painted as a capsule grow with a spring; the plain text ones only change their
    // brightness, over 150 ms.
    const AnimationCurve curve = m_kind == Kind::update || m_kind == Kind::openPage
        ? AnimationCurve::of(IslandAnimation::spring(0.2, 0.8, 0))
        : AnimationCurve{std::chrono::milliseconds(150), QEasingCurve(QEasingCurve::InOutQuad)};
    // Starting from m_hover rather than from 0 or 1 lets a pointer that leaves halfway turn the
    // animation round without a jump.
    m_animation.start(m_hover, target, {curve});
}

void UpdateDialogButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // A spring can run past its target. Up to 1.2 is let through for the scale, which gives 1 +
    // 0.03 * 1.2 = 1.036 at the most; the brightness below is held to 1, as an alpha can't go
    // higher.
    const double hover = std::clamp(m_hover, 0.0, 1.2);
    switch (m_kind) {
    case Kind::later:
    case Kind::close:
        painter.setFont(systemFont(13, QFont::Medium));
        {
            const qreal idle = AppStyle::colors().tertiaryText.alphaF();
            // Moves in a straight line from the theme's tertiary alpha to 0.65: with an idle alpha
            // of 0.45, half the hover gives 0.55.
            painter.setPen(white(idle + (0.65 - idle) * std::clamp(hover, 0.0, 1.0)));
        }
        painter.drawText(bounds, Qt::AlignCenter, text());
        break;
    case Kind::releasePage:
        painter.setFont(systemFont(13, QFont::Medium));
        painter.setPen(white(0.55));
        painter.drawText(bounds, Qt::AlignCenter, text());
        break;
    case Kind::update:
    case Kind::openPage: {
        // Grows to 1.03 about its centre while the pointer is over it.
        const double scale = 1.0 + 0.03 * hover;
        painter.translate(bounds.center());
        painter.scale(scale, scale);
        painter.translate(-bounds.center());
        // The inset leaves room to grow. The "Update" button of 100 by 34 has a capsule of 96 by
        // 32, which at the largest scale of 1.036 is about 99.5 by 33.2 and still fits the widget.
        const QRectF capsule = bounds.adjusted(2, 1, -2, -1);
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, white(0.9 + 0.1 * std::clamp(hover, 0.0, 1.0)));
        painter.setFont(systemFont(13, QFont::DemiBold));
        painter.setPen(QColor::fromRgbF(0, 0, 0, 0.85f));
        painter.drawText(capsule, Qt::AlignCenter, text());
        break;
    }
    }
    // Undoes the capsule's scaling, so the focus ring follows the widget's own bounds and doesn't
    // grow with the hover.
    painter.resetTransform();
    paintFocusRing(painter, bounds, bounds.height() / 2);
}

// --- The dialog ------------------------------------------------------------------------------------

QString UpdateDialogView::title()
{
    return tr("Update Available");
}

// Works from its arguments alone. The order of the buttons carries meaning: layoutButtons() places
// them from left to right, and mainButton() takes the last one as the one for Return.
UpdateDialogView::Content UpdateDialogView::content(const AutoUpdater::State &state, const QString &version,
                                                    bool installs)
{
    using Kind = AutoUpdater::State::Kind;
    using Button = UpdateDialogButton::Kind;
    Content content;
    switch (state.kind) {
    case Kind::idle:
        content.status = Content::Status::ready;
        // "Ready to install" only where pressing the button installs.
        if (installs) {
            content.text = tr("Version %1 is ready to install.").arg(version);
            content.buttons = {Button::later, Button::update};
        } else {
            content.text = tr("Version %1 is available.").arg(version);
            content.buttons = {Button::later, Button::openPage};
        }
        break;
    case Kind::downloading:
        content.status = Content::Status::downloading;
        // Held to 0..1 because paintEvent() multiplies the track's width by it, and 1.2 would
        // paint past the end. The 1e-9 in the text's formula makes up for rounding: 0.29 * 100
        // comes out just below 29 and would otherwise show as 28.
        content.progress = std::clamp(state.progress, 0.0, 1.0);
        // Whole percent, rounded down: 0.999 is still 99 %.
        content.text = tr("Downloading %1%").arg(int(std::floor(content.progress * 100.0 + 1e-9)));
        // The window may go; the download goes on without it.
        content.buttons = {Button::close};
        break;
    case Kind::installing:
        content.status = Content::Status::installing;
        content.text = tr("Installing…");
        content.buttons = {Button::close};
        break;
    case Kind::failed:
        content.status = Content::Status::failed;
        content.text = state.message;
        // With the release page last, Return leads there after a failure unless the keyboard is on
        // "Close".
        content.buttons = {Button::close, Button::releasePage};
        break;
    }
    return content;
}

QSize UpdateDialogView::sizeFor(const Content &content)
{
    // `size` is the class's own base size and hides QWidget::size(). It already has room for one
    // status line of 16, so only the excess is added: a status 48 high makes the dialog 32 taller.
    return {size.width(), size.height() + std::max(0, statusHeight(content) - statusLineHeight)};
}

UpdateDialogView::UpdateDialogView(const UpdateServiceClient::Release &release, std::function<void()> onDismiss,
                                   AutoUpdater &updater, QWidget *parent)
    : QWidget(parent)
    , m_release(release)
    , m_onDismiss(std::move(onDismiss))
    , m_updater(updater)
    , m_appIcon(AppIcon::icon())
    , m_entrance(&AnimationFrames::main(),
                 [this] {
                     m_appear = m_entrance.value();
                     QWidget::update();
                 },
                 [this] {
                     // The entrance is over: from here paintEvent() draws the live dialog, so the
                     // snapshot can go. layoutButtons() has to run after m_appear is 1, since it
                     // keeps the buttons hidden below that.
                     m_appear = 1;
                     m_snapshot = QPixmap();
                     layoutButtons();
                     QWidget::update();
                 })
    , m_spinner(&AnimationFrames::main(), [this] {
        // Only the part from the status row down is repainted for a turn of the spinner; icon and
        // title stay as they are.
        m_spin = m_spinner.value();
        QWidget::update(rect().adjusted(0, statusTop, 0, 0));
    })
{
    // Qt keeps a factory just once however often it is installed, so each new dialog can do this.
    QAccessible::installFactory(updateDialogAccessibleFactory);
    // The spinner is what says the install is still at work: it turns under reduced motion too.
    m_spinner.setMotionPolicy({});
    // The dialog holds the focus itself only while its buttons are not there yet (the entrance),
    // and is no stop of Tab, which goes from button to button.
    setFocusPolicy(Qt::NoFocus);
    // The buttons are children of the dialog, which deletes them. They are made once, and a new
    // state only shows, hides and moves them.
    m_later = new UpdateDialogButton(UpdateDialogButton::Kind::later, tr("Later"), this);
    m_update = new UpdateDialogButton(UpdateDialogButton::Kind::update, tr("Update"), this);
    m_releasePage = new UpdateDialogButton(UpdateDialogButton::Kind::releasePage, tr("Open Release Page"), this);
    // Has the same text and the same action as m_releasePage but the look of a capsule, as it
    // takes the place of "Update" where nothing can be installed.
    m_openPage = new UpdateDialogButton(UpdateDialogButton::Kind::openPage, tr("Open Release Page"), this);
    m_close = new UpdateDialogButton(UpdateDialogButton::Kind::close, tr("Close"), this);
    connect(m_later, &QAbstractButton::clicked, this, &UpdateDialogView::later);
    connect(m_openPage, &QAbstractButton::clicked, this, &UpdateDialogView::openReleasePage);
    connect(m_update, &QAbstractButton::clicked, this, &UpdateDialogView::startUpdate);
    connect(m_releasePage, &QAbstractButton::clicked, this, &UpdateDialogView::openReleasePage);
    connect(m_close, &QAbstractButton::clicked, this, &UpdateDialogView::later);
    connect(&m_updater, &AutoUpdater::stateChanged, this, &UpdateDialogView::follow);

    // The signal tells of later changes only, and the updater may already be downloading when the
    // dialog is made. This comes last because follow() lays out the buttons created above.
    follow(m_updater.state());
}

QList<UpdateDialogButton *> UpdateDialogView::buttons() const
{
    QList<UpdateDialogButton *> shown;
    for (UpdateDialogButton::Kind kind : m_content.buttons)
        shown.append(button(kind));
    return shown;
}

UpdateDialogButton *UpdateDialogView::button(UpdateDialogButton::Kind kind) const
{
    switch (kind) {
    case UpdateDialogButton::Kind::later:
        return m_later;
    case UpdateDialogButton::Kind::update:
        return m_update;
    case UpdateDialogButton::Kind::releasePage:
        return m_releasePage;
    case UpdateDialogButton::Kind::openPage:
        return m_openPage;
    case UpdateDialogButton::Kind::close:
        return m_close;
    }
    return nullptr;
}

UpdateDialogButton *UpdateDialogView::mainButton() const
{
    // The last button shown is the main one: "Update", or "Open Release Page".
    return m_content.buttons.isEmpty() ? nullptr : button(m_content.buttons.last());
}

// Needs both an archive in the release and an updater able to install here. The answer picks the
// text and buttons in content() and is asked again in startUpdate().
bool UpdateDialogView::installs() const
{
    return m_release.downloadURL && m_updater.canInstall();
}

// Keys that a focused button doesn't accept arrive here too, as Qt passes them on to the parent
// widget.
void UpdateDialogView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The button the keyboard is on; the main button while none is (it has the focus first).
        UpdateDialogButton *button = focusedButton();
        if (!button)
            button = mainButton();
        if (button) {
            // click() works on a hidden button as well, which is how Return can act during the
            // entrance.
            button->click();
            event->accept();
            return;
        }
        break;
    }
    case Qt::Key_Escape:
        // Hides the window in every state, as "Later" or "Close" does; a download or an install
        // goes on without it.
        later();
        event->accept();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

UpdateDialogButton *UpdateDialogView::focusedButton() const
{
    for (UpdateDialogButton *button : buttons()) {
        // During the entrance the buttons are hidden, so the result is null and keyPressEvent()
        // falls back to the main button.
        if (button->hasFocus() && button->isVisible())
            return button;
    }
    return nullptr;
}

void UpdateDialogView::focusMainButton()
{
    UpdateDialogButton *main = mainButton();
    // A shown button that already has the focus keeps it, so a relayout doesn't pull the keyboard
    // away from where the user moved it with Tab.
    if (!main || !main->isVisible() || focusedButton())
        return;
    main->setFocus(Qt::OtherFocusReason);
}

void UpdateDialogView::later()
{
    // The dialog doesn't hide itself; that is left to the callback. Calling an empty std::function
    // would throw, hence the test.
    if (m_onDismiss)
        m_onDismiss();
}

void UpdateDialogView::startUpdate()
{
    // Without an archive, or where this copy can't be replaced, the release page is the way.
    if (!installs()) {
        openReleasePage();
        return;
    }
    // The dialog stays open. Progress and outcome come back through stateChanged and follow().
    m_updater.install(m_release);
}

void UpdateDialogView::openReleasePage()
{
    m_updater.openReleasePage(m_release.releaseURL);
    if (m_onDismiss)
        m_onDismiss();
}

void UpdateDialogView::follow(const AutoUpdater::State &state)
{
    // The old text is kept to tell a real change from a repeated one: progress going from 0.421 to
    // 0.425 still reads 42 %, and a screen reader isn't told again.
    const QString before = m_content.text;
    // Replaced before the event is sent, so a screen reader that reacts by asking for the name
    // gets the new text.
    m_content = content(state, m_release.latestVersion, installs());
    if (m_content.text != before && QAccessible::isActive()) {
        if (auto *dialog = dynamic_cast<UpdateDialogAccessible *>(QAccessible::queryAccessibleInterface(this))) {
            QAccessibleEvent event(dialog->statusText(), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Has to come before layoutButtons(), which measures the place of the buttons from the
    // dialog's height.
    setFixedSize(sizeFor(m_content));
    if (m_content.status == Content::Status::installing && !m_spinner.isRunning())
        m_spinner.startRepeating(0, 360, std::chrono::milliseconds(900));
    else
        m_spinner.stop();
    layoutButtons();
    QWidget::update();
}

void UpdateDialogView::layoutButtons()
{
    const QList<UpdateDialogButton *> shown = buttons();
    int width = 0;
    for (UpdateDialogButton *button : shown)
        width += button->sizeHint().width();
    // A gap of 8 between neighbours, none for a single button: "Later" and "Update" make 88 + 8 +
    // 100 = 196, which the next line centres.
    width += 8 * std::max<qsizetype>(0, shown.size() - 1);
    int x = (size.width() - width) / 2;
    // Measured from the bottom edge, so a taller status that makes the dialog grow moves the
    // buttons down by the same amount.
    const int buttonTop = height() - buttonBottomSpace - buttonHeight;
    for (UpdateDialogButton *button : {m_later, m_update, m_releasePage, m_openPage, m_close}) {
        if (!shown.contains(button)) {
            button->hide();
            continue;
        }
    }
    for (UpdateDialogButton *button : shown) {
        button->setGeometry(QRect(QPoint(x, buttonTop), button->sizeHint()));
        // During the entrance the snapshot already shows the buttons; real ones would stand at
        // full size and brightness on top of it.
        button->setVisible(m_appear >= 1);
        x += button->sizeHint().width() + 8;
        // A screen reader lists the buttons, and Tab visits them, in the order they stand on
        // screen: last among the children and next in the focus chain.
        button->raise();
    }
    // Links each button to the one before it, so Tab follows the row from left to right.
    for (qsizetype index = 1; index < shown.size(); ++index)
        QWidget::setTabOrder(shown.at(index - 1), shown.at(index));
    // The main button has the focus from the moment it is there, and again when the buttons change.
    if (isVisible() && m_appear >= 1)
        focusMainButton();
}

void UpdateDialogView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The entrance belongs to the first show only. When the window comes back the buttons are
    // there already and the main one can take the focus.
    if (m_appeared) {
        focusMainButton();
        return;
    }
    // Return and Escape work during the entrance too, before the buttons are there.
    setFocus(Qt::OtherFocusReason);
    m_appeared = true;
    // Fades in from 0 and grows from 0.96 about the centre, on a snapshot of the finished dialog.
    m_snapshot = grab();
    // The order matters: grab() above needs the buttons still visible, and once the loop below has
    // hidden them they would be missing from the picture for the whole entrance.
    m_appear = 0;
    for (UpdateDialogButton *button : buttons())
        button->hide();
    // Under reduced motion the dialog is there at once.
    m_entrance.start(0, 1, {AnimationCurve::of(IslandAnimation::spring(0.35, 0.88, 0))});
}

void UpdateDialogView::mousePressEvent(QMouseEvent *event)
{
    // Dragging the dialog's own surface moves the window. The window system takes over the drag,
    // which needs a native window; without one the press goes to the base class.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void UpdateDialogView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Painted before the opacity is set, so the background is solid from the first frame and only
    // the snapshot fades in.
    painter.fillRect(rect(), QColor::fromRgbF(0.02f, 0.02f, 0.03f));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_appear < 1 && !m_snapshot.isNull()) {
        // Halfway, at 0.5, the snapshot is drawn at 0.98 of its size with an opacity of 0.5.
        const double scale = 0.96 + 0.04 * m_appear;
        const QPointF centre = QRectF(rect()).center();
        painter.setOpacity(std::clamp(m_appear, 0.0, 1.0));
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.drawPixmap(rect(), m_snapshot);
        return;
    }

    const int width = size.width();
    m_appIcon.paint(&painter, QRect((width - iconSize) / 2, iconTop, iconSize, iconSize));

    painter.setFont(systemFont(16, QFont::DemiBold));
    painter.setPen(white(0.92));
    painter.drawText(QRect(0, titleTop, width, titleHeight), Qt::AlignCenter, title());

    switch (m_content.status) {
    case Content::Status::ready:
        painter.setFont(statusFont(m_content.status));
        painter.setPen(AppStyle::colors().tertiaryText);
        // The height is the one that sizeFor() made room for, so a wrapped text of several lines
        // ends above the buttons.
        painter.drawText(QRect((width - readyTextWidth) / 2, statusTop, readyTextWidth, statusHeight(m_content)),
                         Qt::AlignCenter | Qt::TextWordWrap, m_content.text);
        break;
    case Content::Status::downloading: {
        const QRectF track((width - 160) / 2.0, statusTop + 4, 160, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.15));
        painter.drawRoundedRect(track, 2, 2);
        painter.setBrush(white(0.8));
        // The filled part is the track's width times the progress: 0.25 fills 40 of the 160.
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * m_content.progress, 4)), 2, 2);
        painter.setFont(statusFont(m_content.status));
        painter.setPen(AppStyle::colors().tertiaryText);
        // The text begins at 129 + 14 = 143, and the height left for it is the status's height
        // without those 14.
        painter.drawText(QRect(0, statusTop + progressTextTop, width, statusHeight(m_content) - progressTextTop),
                         Qt::AlignHCenter | Qt::AlignTop, m_content.text);
        break;
    }
    case Content::Status::installing: {
        painter.setFont(systemFont(12));
        const int textWidth = painter.fontMetrics().horizontalAdvance(m_content.text);
        const int spinner = 12;
        // Spinner, gap and text are centred as one group: a text 60 wide makes 12 + 6 + 60 = 78,
        // so the arc starts 39 left of the middle.
        const int left = (width - (spinner + 6 + textWidth)) / 2;
        painter.setPen(QPen(white(0.6), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree and counter-clockwise, so the minus sign
        // makes the arc turn clockwise as m_spin goes from 0 to 360. The arc covers 270 degrees,
        // and the gap makes the turning visible.
        painter.drawArc(QRectF(left, statusTop + 2, spinner, spinner), int(-m_spin * 16), 270 * 16);
        painter.setPen(AppStyle::colors().tertiaryText);
        painter.drawText(QRect(left + spinner + 6, statusTop, textWidth + 2, 16), Qt::AlignVCenter,
                         m_content.text);
        break;
    }
    case Content::Status::failed:
        painter.setFont(statusFont(m_content.status));
        painter.setPen(AppStyle::colors().errorText);
        // Width, font and wrapping match those in statusHeight(); a change to one alone could cut
        // off the last line of a long message.
        painter.drawText(QRect((width - failedTextWidth) / 2, statusTop, failedTextWidth, statusHeight(m_content)),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_content.text);
        break;
    }
}
