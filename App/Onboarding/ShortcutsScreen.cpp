/*
 * Lists keyboard shortcuts as rows of a keycap and a description, above a Continue button. The
 * static rows function builds the texts for a given hot key, and the caller passes a list to the
 * constructor, which stores it and turns each entry into a row widget. The finished list goes into
 * a ScreenFrame, and layOutStepScreen puts the frame above the buttons. The rows are built once,
 * so a later change of the hot key doesn't reach a screen that already exists.
 */
#include "App/Onboarding/ShortcutsScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "App/Onboarding/NavBackButton.h"
#include "App/Onboarding/OnboardingPalette.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ScreenFrame.h"

using namespace Qt::StringLiterals;

const QString ShortcutsScreen::title = u"Keyboard first"_s;
const QString ShortcutsScreen::subtitle = u"Hover the island at the top of the screen to browse, or use the shortcuts."_s;

namespace {

// A rounded rectangle behind whatever the widget lays out.
class FilledBox : public QWidget
{
public:
    FilledBox(QColor fill, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_radius(radius)
    {
    }

protected:
    // A parent paints before its children, so the labels laid out inside stay visible over the
    // fill.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// Nests two filled boxes: the outer one is the row's background at full frame width, the inner one
// a keycap that grows with its key text. The labels and boxes belong to their parents, so nothing
// has to be deleted by hand.
QWidget *shortcutRow(const ShortcutsScreen::Row &row, QWidget *parent)
{
    auto *box = new FilledBox(OnboardingPalette::rowFill(), 10, parent);
    box->setFixedWidth(ScreenFrame::width);
    // Joins both texts for assistive tools, for example "Ctrl+P / Ctrl+Backspace: Pin or delete".
    box->setAccessibleName(row.first + u": "_s + row.second);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(14, 8, 14, 8);

    auto *keycap = new FilledBox(OnboardingPalette::white(0.10), 6, box);
    auto *capLayout = new QHBoxLayout(keycap);
    capLayout->setContentsMargins(9, 4, 9, 4);
    capLayout->addWidget(makeOnboardingLabel(row.first, 12, QFont::DemiBold, OnboardingPalette::primaryText(), keycap));
    layout->addWidget(keycap, 0, Qt::AlignVCenter);
    // Takes up the free width between them, leaving the keycap at the left edge and the
    // description at the right.
    layout->addStretch(1);
    layout->addWidget(makeOnboardingLabel(row.second, 12.5, QFont::Normal, OnboardingPalette::secondaryText(), box),
                      0, Qt::AlignVCenter);
    return box;
}

} // namespace

// Only the first key text comes from the preset; the others are fixed here, so they have to be
// edited by hand if those keys change.
QList<ShortcutsScreen::Row> ShortcutsScreen::rows(ClipboardHotKeyPreset hotKey)
{
    return {
        {hotKey.title(), u"Open your history from any app"_s},
        {u"↑ ↓ or ← →"_s, u"Move between items"_s},
        {u"Return"_s, u"Paste · Shift+Return plain text · Alt+Return copy only"_s},
        {u"Ctrl+1 – Ctrl+9"_s, u"Paste the nth item"_s},
        {u"Ctrl+K"_s, u"Transform: JSON, JWT, Base64, case…"_s},
        {u"Ctrl+P / Ctrl+Backspace"_s, u"Pin or delete"_s},
        {u"Menu or Shift+F10"_s, u"The item's menu: save to, hide, share…"_s},
    };
}

ShortcutsScreen::ShortcutsScreen(std::function<void()> back, std::function<void()> next, QList<Row> rows,
                                 QWidget *parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
{
    auto *list = new QWidget(this);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(6);
    // Loops over the member because the parameter `rows` has already been moved from and can't be
    // relied on. std::as_const keeps the range loop from detaching the shared list.
    for (const Row &row : std::as_const(m_rows))
        listLayout->addWidget(shortcutRow(row, list));

    auto *backButton = new NavBackButton(std::move(back), this);
    m_primary = new PrimaryButton(u"Continue"_s, std::move(next), this);
    m_frame = new ScreenFrame(title, subtitle, {list}, this);
    // This step has no secondary button; null leaves that line empty while the main button keeps
    // its place.
    layOutStepScreen(this, m_frame, new StepActions(backButton, m_primary, nullptr, this));
}
