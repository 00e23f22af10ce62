/*
 * Shows the ignored applications as a column of rows, each with an icon, a name, an identifier and
 * a button to stop ignoring it. setIdentifiers matches the rows to a new list, reusing those still
 * wanted, and showApp fills in a row's name and icon. showApp runs again when the installed
 * applications change or a matching icon arrives. Pressing a button only calls the callback with
 * the identifier; the row goes away when setIdentifiers is next called without it.
 */
#include "App/Settings/IgnoredAppsList.h"

#include <QAbstractButton>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "App/Content/AppIconCache.h"
#include "App/Content/InstalledApplications.h"
#include "App/Island/IslandFont.h"
#include "App/Island/StyledButton.h"
#include "App/Island/Symbols.h"
#include "App/Settings/SettingsText.h"
#include "Kit/Model/SensitiveContentDetector.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qreal nameFontPoints = 12;
constexpr qreal identifierFontPoints = 10.5;
// Sizing, painting and eliding each add up the row's parts with this gap, so a change to the row's
// layout has to be made in all of them.
constexpr int partSpacing = 8;

// The borderless "Stop ignoring" button: the symbol in the secondary colour, dimmed while pressed.
class StopButton final : public StyledButton
{
public:
    explicit StopButton(QWidget *parent)
        : StyledButton(parent)
    {
        setToolTip(u"Stop ignoring"_s);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but clicking it does not take the focus from another control.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor ink = SettingsText::secondary();
        // The alpha is multiplied, not replaced, so the colour's own transparency still counts:
        // 0.5 becomes 0.3 while pressed.
        if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6f);
        Symbols::draw(painter, QRectF(rect()), u"minus.circle.fill"_s, 13, ink);
        paintFocusRing(painter, QRectF(rect()), width() / 2.0);
    }
};

} // namespace

// One ignored app: the icon, the name and the identifier drawn by the row itself (a list of dozens
// of apps stays a few widgets), the stop button at the trailing edge. The texts are laid out once
// per change and kept; the identifier is cut off with an ellipsis where the row is too narrow.
class IgnoredAppsList::Row final : public QWidget
{
public:
    Row(const QString &identifier, QWidget *parent)
        : QWidget(parent)
        , identifier(identifier)
        , stop(new StopButton(this))
        , m_nameFont(IslandFont::system(nameFontPoints))
        , m_identifierFont(IslandFont::system(identifierFontPoints))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // As plain text, a name or identifier containing markup characters is drawn literally.
        m_identifier.setTextFormat(Qt::PlainText);
        m_identifier.setPerformanceHint(QStaticText::AggressiveCaching);
        m_name.setTextFormat(Qt::PlainText);
        m_name.setPerformanceHint(QStaticText::AggressiveCaching);
        setIdentifierText(identifier);
    }

    // m_nameWidth has to be updated before setIdentifierText runs, because the room left for the
    // identifier depends on it. An unchanged name returns early, which spares the layout work when
    // showApp is run again.
    void setName(const QString &name)
    {
        if (name == m_name.text())
            return;
        m_name.setText(name);
        m_nameWidth = QFontMetricsF(m_nameFont).horizontalAdvance(name);
        // Passing both values to one arg() call replaces them in a single pass, so a "%2" inside
        // an application's name is not filled in by mistake.
        setAccessibleName(u"%1, %2"_s.arg(name, identifier));
        stop->setAccessibleName(u"Stop ignoring %1"_s.arg(name));
        setIdentifierText(identifier);
        updateGeometry();
        update();
    }
    QString name() const { return m_name.text(); }
    QString identifierText() const { return m_identifierShown; }

    // An empty optional brings back the placeholder symbol.
    void setIcon(std::optional<QPixmap> icon)
    {
        m_icon = std::move(icon);
        update();
    }
    bool hasIcon() const { return m_icon.has_value(); }

    QSize sizeHint() const override
    {
        // Asks for 40 points for the identifier whatever its length, since it can be elided. A
        // name 60.2 wide counts as 61, which makes iconPoints + 8 + 61 + 8 + 40 + 8 + 18.
        const int width = iconPoints + partSpacing + int(std::ceil(m_nameWidth)) + partSpacing + 40 + partSpacing
            + stop->width();
        return {width, rowHeight()};
    }
    // Leaves out both texts, so a long name cannot force the window wider.
    QSize minimumSizeHint() const override { return {iconPoints + stop->width() + 2 * partSpacing, rowHeight()}; }

    QString identifier;
    QString iconID;
    StopButton *stop;

protected:
    // The button is placed by hand because the row has no layout. A new width also changes how
    // much of the identifier fits.
    void resizeEvent(QResizeEvent *) override
    {
        stop->move(width() - stop->width(), (height() - stop->height()) / 2);
        setIdentifierText(identifier);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const qreal middle = height() / 2.0;
        const QRectF iconBox(0, middle - iconPoints / 2.0, iconPoints, iconPoints);
        if (m_icon) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The source rectangle is in the pixmap's own pixels and the target in points, so a
            // high-resolution icon is drawn at full detail inside the same box.
            painter.drawPixmap(iconBox, *m_icon, QRectF(m_icon->rect()));
        } else {
            Symbols::draw(painter, iconBox, u"app.dashed"_s, 12, SettingsText::secondary());
        }
        qreal x = iconPoints + partSpacing;
        painter.setFont(m_nameFont);
        painter.setPen(SettingsText::primary());
        painter.drawStaticText(QPointF(x, middle - QFontMetricsF(m_nameFont).height() / 2), m_name);
        x += m_nameWidth + partSpacing;
        painter.setFont(m_identifierFont);
        painter.setPen(SettingsText::secondary());
        // On the name's baseline.
        const qreal baseline = middle - QFontMetricsF(m_nameFont).height() / 2 + QFontMetricsF(m_nameFont).ascent();
        // Static text is positioned by its top edge, not its baseline, hence the subtraction. With
        // the middle at 10, a name height of 14 and an ascent of 11, the baseline is 14; an
        // identifier ascent of 9 then puts its top at 5, while the name's is at 3.
        painter.drawStaticText(QPointF(x, baseline - QFontMetricsF(m_identifierFont).ascent()), m_identifier);
    }

private:
    int rowHeight() const
    {
        return std::max({iconPoints, stop->height(), int(std::ceil(QFontMetricsF(m_nameFont).height()))});
    }

    // The identifier as it fits between the name and the button.
    void setIdentifierText(const QString &identifier)
    {
        // If iconPoints were 20, a row 300 wide with a name of 60 would leave 300 - (20 + 8 + 60 +
        // 8) - 8 - 18 = 178. In a narrow row the result can go negative, so it is clamped to 0
        // below.
        const qreal room = width() - (iconPoints + partSpacing + m_nameWidth + partSpacing) - partSpacing
            - stop->width();
        const QString shown = QFontMetricsF(m_identifierFont).elidedText(identifier, Qt::ElideRight, std::max<qreal>(0, room));
        // Many resizes leave the visible text as it was; those skip the new text layout and the
        // repaint.
        if (shown == m_identifierShown)
            return;
        m_identifierShown = shown;
        m_identifier.setText(shown);
        update();
    }

    QFont m_nameFont;
    QFont m_identifierFont;
    QStaticText m_name;
    QStaticText m_identifier;
    QString m_identifierShown;
    qreal m_nameWidth = 0;
    std::optional<QPixmap> m_icon;
};

// Starts hidden and empty; setIdentifiers shows it once there are rows. The applications are held
// by reference and must outlive the list, while the icon cache may be null.
IgnoredAppsList::IgnoredAppsList(InstalledApplications &applications, AppIconCache *icons,
                                 std::function<void(const QString &)> stopIgnoring, QWidget *parent)
    : QWidget(parent)
    , m_applications(applications)
    , m_icons(icons)
    , m_stopIgnoring(std::move(stopIgnoring))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    connect(&applications, &InstalledApplications::applicationsChanged, this, [this] {
        for (Row *row : std::as_const(m_rows))
            showApp(row);
    });
    if (m_icons)
        connect(m_icons, &AppIconCache::iconReady, this, &IgnoredAppsList::iconReady);
    setVisible(false);
}

// Takes the first source that gives a name: the installed name unless blank, then the known
// password manager names, then the last part of the identifier. "org.example.Notes" gives "Notes",
// and so does the same text with a trailing dot, because empty parts are skipped. An identifier
// with no parts at all is returned unchanged.
QString IgnoredAppsList::appDisplayName(const QString &bundleID, const std::optional<QString> &installedName)
{
    if (installedName && !installedName->trimmed().isEmpty())
        return *installedName;
    if (const auto known = SensitiveContentDetector::passwordManagerNames().constFind(bundleID);
        known != SensitiveContentDetector::passwordManagerNames().cend())
        return known.value();
    const QStringList parts = bundleID.split(u'.', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        return parts.last();
    return bundleID;
}

// The rows are the only record of the current list; no separate copy has to be kept in step.
QStringList IgnoredAppsList::identifiers() const
{
    QStringList identifiers;
    for (const Row *row : m_rows)
        identifiers.append(row->identifier);
    return identifiers;
}

void IgnoredAppsList::setIdentifiers(const QStringList &identifiers)
{
    // The comparison includes order, so the same identifiers in a different order still go through
    // the steps below.
    if (identifiers == this->identifiers())
        return;
    // Rows of identifiers still listed are kept (an identifier listed twice gets a row each time).
    QMultiHash<QString, Row *> old;
    // Each row leaves the layout but stays alive, so adding it back below gives it its new
    // position. Going from [a, b] to [b, c] reuses b, creates c and leaves a in old to be deleted.
    for (Row *row : std::as_const(m_rows)) {
        m_layout->removeWidget(row);
        old.insert(row->identifier, row);
    }
    m_rows.clear();
    for (const QString &identifier : identifiers) {
        Row *row = nullptr;
        if (const auto kept = old.find(identifier); kept != old.end()) {
            row = kept.value();
            // Taking the row out of old stops a second occurrence of the identifier from claiming
            // it again, and keeps it from being deleted with the leftovers.
            old.erase(kept);
        } else {
            row = makeRow(identifier);
        }
        m_layout->addWidget(row);
        m_rows.append(row);
    }
    for (Row *gone : std::as_const(old))
        delete gone;
    // Rows made after the window was built join its focus chain at the end: Tab would reach them
    // after every control below the list. They go right after the control before the list instead.
    QWidget *previous = previousInFocusChain();
    // Walks backwards past the list's own children and anything Tab does not stop at. The chain is
    // circular, so arriving back at this list means there is no such control, and the order is
    // then left alone.
    while (previous && previous != this && (isAncestorOf(previous) || !(previous->focusPolicy() & Qt::TabFocus)))
        previous = previous->previousInFocusChain();
    if (previous && previous != this) {
        // Each button is placed straight after the one before it, so Tab follows the rows from top
        // to bottom.
        for (Row *row : std::as_const(m_rows)) {
            QWidget::setTabOrder(previous, row->stop);
            previous = row->stop;
        }
    }
    setVisible(!m_rows.isEmpty());
}

IgnoredAppsList::Row *IgnoredAppsList::makeRow(const QString &identifier)
{
    auto *row = new Row(identifier, this);
    // The lambda holds its own copy of the identifier, so it does not depend on the row object.
    connect(row->stop, &QAbstractButton::clicked, this, [this, identifier] {
        if (m_stopIgnoring)
            m_stopIgnoring(identifier);
    });
    showApp(row);
    return row;
}

// Can be run on a row any number of times. An application that is not installed still gets a name
// from appDisplayName, but an empty icon id and the placeholder symbol.
void IgnoredAppsList::showApp(Row *row)
{
    const std::optional<InstalledApplications::Application> app = m_applications.application(row->identifier);
    const QString name = appDisplayName(row->identifier, app ? std::optional(app->name) : std::nullopt);
    row->setName(name);
    // Recorded even when no image is available yet, because iconReady uses it to find the rows
    // waiting for that icon.
    row->iconID = app ? app->iconID : QString();
    const std::optional<QImage> image = m_icons && app ? m_icons->icon(app->iconID) : std::nullopt;
    if (!image) {
        row->setIcon(std::nullopt);
        return;
    }
    // A ratio below 1 is raised to 1, so the icon is not scaled to fewer pixels than iconPoints.
    // At ratio 1.5, an iconPoints of 20 would give 30 pixels.
    const qreal ratio = std::max<qreal>(1, image->devicePixelRatio());
    const int pixels = int(std::lround(iconPoints * ratio));
    QPixmap pixmap = QPixmap::fromImage(image->scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    row->setIcon(pixmap);
}

// Checks every row, since an identifier listed twice or a shared icon id can match more than one.
void IgnoredAppsList::iconReady(const QString &iconID)
{
    for (Row *row : std::as_const(m_rows)) {
        if (row->iconID == iconID)
            showApp(row);
    }
}

// As with the other accessors by position below, the row must lie between 0 and the number of rows
// minus one; the index is not checked here.
QString IgnoredAppsList::nameAt(int row) const
{
    return m_rows.at(row)->name();
}

QString IgnoredAppsList::identifierTextAt(int row) const
{
    return m_rows.at(row)->identifierText();
}

bool IgnoredAppsList::hasIconAt(int row) const
{
    return m_rows.at(row)->hasIcon();
}

QAbstractButton *IgnoredAppsList::stopButtonAt(int row) const
{
    return m_rows.at(row)->stop;
}
