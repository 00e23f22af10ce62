/*
 * Lays out and paints one permission row. Both end states, the badge and the button, are built up
 * front, and setGranted switches between them by visibility while keeping the tile's colour and
 * the accessible description in step. A click on the button only runs the callback: the row does
 * not mark itself granted, but waits for its owner to call setGranted.
 */
#include "App/Onboarding/PermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"
#include "App/Onboarding/OnboardingPalette.h"
#include "App/Onboarding/ScreenFrame.h"

using namespace Qt::StringLiterals;

// The permission's symbol, gold once granted, on a faint 34 x 34 rounded square.
class PermissionRow::IconTile final : public QWidget
{
public:
    IconTile(QString icon, QWidget *parent)
        : QWidget(parent)
        , m_icon(std::move(icon))
    {
        setFixedSize(34, 34);
    }
    void setGranted(bool granted)
    {
        m_granted = granted;
        // Schedules a repaint; paintEvent picks the symbol's colour from m_granted when it runs.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(tile, OnboardingPalette::white(0.06));
        Symbols::draw(painter, QRectF(rect()), m_icon, 17,
                      m_granted ? OnboardingPalette::gold() : OnboardingPalette::secondaryText());
    }

private:
    QString m_icon;
    bool m_granted = false;
};

namespace {

// A symbol drawn in place, for the "Granted" badge.
class SymbolView final : public QWidget
{
public:
    SymbolView(QString symbol, qreal pointSize, QColor color, QWidget *parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
        , m_pointSize(pointSize)
        , m_color(color)
    {
        // The widget is made exactly as large as the symbol's pixel size and fixed there, so the
        // layout cannot stretch the rectangle the symbol is drawn into.
        const int side = Symbols::pixelSize(pointSize);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Symbols::draw(painter, QRectF(rect()), m_symbol, m_pointSize, m_color);
    }

private:
    QString m_symbol;
    qreal m_pointSize;
    QColor m_color;
};

} // namespace

PermissionRow::PermissionRow(const QString &icon, const QString &title, const QString &detail, bool granted,
                             std::function<void()> grant, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_granted(granted)
{
    // Only the width is fixed. The height stays free, because the wrapped detail may need more
    // lines for a longer text.
    setFixedWidth(ScreenFrame::width);
    // A screen reader reads the row as the permission it stands for, with its state.
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);

    m_tile = new IconTile(icon, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = makeOnboardingLabel(title, 14, QFont::DemiBold, OnboardingPalette::primaryText(), this);
    m_detail = makeOnboardingLabel(detail, 11.5, QFont::Normal, OnboardingPalette::secondaryText(), this);
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    // The only item with a stretch factor, so the texts take all the spare width and push the
    // badge or button to the row's end.
    row->addLayout(texts, 1);

    // A container for the check mark and its label, so that one setVisible call shows or hides
    // both.
    m_grantedBadge = new QWidget(this);
    auto *badge = new QHBoxLayout(m_grantedBadge);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(4);
    badge->addWidget(new SymbolView(u"checkmark.circle.fill"_s, 11.5, OnboardingPalette::gold(), m_grantedBadge));
    m_grantedLabel = makeOnboardingLabel(u"Granted"_s, 11.5, QFont::DemiBold, OnboardingPalette::gold(), m_grantedBadge);
    badge->addWidget(m_grantedLabel);
    row->addWidget(m_grantedBadge, 0, Qt::AlignVCenter);

    m_grant = new QPushButton(u"Grant"_s, this);
    // Keeps this from acting as a dialog's default button, which Return would press from elsewhere
    // in the window.
    m_grant->setDefault(false);
    m_grant->setAutoDefault(false);
    // Several rows can each show a plain "Grant", so the accessible name adds the title: "Grant
    // Input control" for a row titled "Input control".
    m_grant->setAccessibleName(u"Grant %1"_s.arg(title));
    m_grant->setFont(IslandFont::system(11));
    // The prominent look: the system's highlight colour behind a label that reads on it.
    const QColor highlight = QColor::fromRgbF(0.039f, 0.518f, 1.0f);
    QPalette palette = m_grant->palette();
    palette.setColor(QPalette::Button, highlight);
    palette.setColor(QPalette::ButtonText, AppStyle::textOn(highlight));
    m_grant->setPalette(palette);
    row->addWidget(m_grant, 0, Qt::AlignVCenter);
    // The callback is moved into the connection, which keeps it as long as the button lives. An
    // empty one makes the click do nothing; calling it unchecked would throw
    // std::bad_function_call.
    connect(m_grant, &QPushButton::clicked, this, [grant = std::move(grant)] {
        if (grant)
            grant();
    });
    // Has to come after the tile, badge and button exist, since setGranted uses all three without
    // checking.
    setGranted(granted);
    m_grantedBadge->setVisible(granted);
    m_grant->setVisible(!granted);
}

QString PermissionRow::title() const
{
    return m_title->text();
}

QString PermissionRow::detail() const
{
    return m_detail->text();
}

// The one place where the state changes after construction. Repeating the current value is
// harmless: it costs a repaint of the tile.
void PermissionRow::setGranted(bool granted)
{
    m_granted = granted;
    m_tile->setGranted(granted);
    m_grantedBadge->setVisible(granted);
    m_grant->setVisible(!granted);
    setAccessibleDescription(granted ? u"Granted"_s : u"Not granted"_s);
}

void PermissionRow::setDetail(const QString &detail)
{
    m_detail->setText(detail);
}

void PermissionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The 1-pixel pen is centred on the path, so the path is inset by half its width: an edge at
    // 0.5 is stroked from 0 to 1, fully inside the widget. On the bare rectangle, half of the
    // border would be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, OnboardingPalette::rowFill());
    painter.setPen(QPen(OnboardingPalette::rowStroke(), 1));
    painter.drawPath(shape);
}
