#include "App/Settings/IgnoredAppsList.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "App/Content/AppIconCache.h"
#include "App/Content/InstalledApplications.h"
#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"
#include "App/Settings/SettingsText.h"
#include "Kit/Model/SensitiveContentDetector.h"

using namespace Qt::StringLiterals;

namespace {

// The app's icon at 16 points, or the dashed placeholder in the secondary colour.
class AppIconView final : public QWidget
{
public:
    explicit AppIconView(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(IgnoredAppsList::iconPoints, IgnoredAppsList::iconPoints);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setIcon(std::optional<QPixmap> icon)
    {
        m_icon = std::move(icon);
        update();
    }
    bool hasIcon() const { return m_icon.has_value(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_icon) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRectF(rect()), *m_icon, QRectF(m_icon->rect()));
            return;
        }
        Symbols::draw(painter, QRectF(rect()), u"app.dashed"_s, 12, SettingsText::secondary());
    }

private:
    std::optional<QPixmap> m_icon;
};

// The borderless "Stop ignoring" button: the symbol in the secondary colour, dimmed while pressed.
class StopButton final : public QAbstractButton
{
public:
    explicit StopButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setToolTip(u"Stop ignoring"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor ink = SettingsText::secondary();
        if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6f);
        Symbols::draw(painter, QRectF(rect()), u"minus.circle.fill"_s, 13, ink);
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
};

} // namespace

class IgnoredAppsList::Row final : public QWidget
{
public:
    Row(const QString &identifier, QWidget *parent)
        : QWidget(parent)
        , identifier(identifier)
        , icon(new AppIconView(this))
        , name(SettingsText::makeLabel({}, IslandFont::system(12), SettingsText::primary(), this))
        , identifierLabel(SettingsText::makeLabel(identifier, IslandFont::system(10.5), SettingsText::secondary(), this))
        , stop(new StopButton(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
        layout->addWidget(name, 0, Qt::AlignVCenter);
        identifierLabel->setWordWrap(false);
        identifierLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);   // one line, cut at the edge
        layout->addWidget(identifierLabel, 1, Qt::AlignVCenter);
        layout->addWidget(stop, 0, Qt::AlignVCenter);
    }

    QString identifier;
    QString iconID;
    AppIconView *icon;
    QLabel *name;
    QLabel *identifierLabel;
    StopButton *stop;
};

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

QStringList IgnoredAppsList::identifiers() const
{
    QStringList identifiers;
    for (const Row *row : m_rows)
        identifiers.append(row->identifier);
    return identifiers;
}

void IgnoredAppsList::setIdentifiers(const QStringList &identifiers)
{
    if (identifiers == this->identifiers())
        return;
    // Rows of identifiers still listed are kept (an identifier listed twice gets a row each time).
    QMultiHash<QString, Row *> old;
    for (Row *row : std::as_const(m_rows)) {
        m_layout->removeWidget(row);
        old.insert(row->identifier, row);
    }
    m_rows.clear();
    for (const QString &identifier : identifiers) {
        Row *row = nullptr;
        if (const auto kept = old.find(identifier); kept != old.end()) {
            row = kept.value();
            old.erase(kept);
        } else {
            row = makeRow(identifier);
        }
        m_layout->addWidget(row);
        m_rows.append(row);
    }
    for (Row *gone : std::as_const(old))
        delete gone;
    setVisible(!m_rows.isEmpty());
}

IgnoredAppsList::Row *IgnoredAppsList::makeRow(const QString &identifier)
{
    auto *row = new Row(identifier, this);
    connect(row->stop, &QAbstractButton::clicked, this, [this, identifier] {
        if (m_stopIgnoring)
            m_stopIgnoring(identifier);
    });
    showApp(row);
    return row;
}

void IgnoredAppsList::showApp(Row *row)
{
    const std::optional<InstalledApplications::Application> app = m_applications.application(row->identifier);
    const QString name = appDisplayName(row->identifier, app ? std::optional(app->name) : std::nullopt);
    row->name->setText(name);
    row->stop->setAccessibleName(u"Stop ignoring %1"_s.arg(name));
    row->iconID = app ? app->iconID : QString();
    const std::optional<QImage> image = m_icons && app ? m_icons->icon(app->iconID) : std::nullopt;
    if (!image) {
        row->icon->setIcon(std::nullopt);
        return;
    }
    const qreal ratio = std::max<qreal>(1, image->devicePixelRatio());
    const int pixels = int(std::lround(iconPoints * ratio));
    QPixmap pixmap = QPixmap::fromImage(image->scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    row->icon->setIcon(pixmap);
}

void IgnoredAppsList::iconReady(const QString &iconID)
{
    for (Row *row : std::as_const(m_rows)) {
        if (row->iconID == iconID)
            showApp(row);
    }
}

QString IgnoredAppsList::nameAt(int row) const
{
    return m_rows.at(row)->name->text();
}

QString IgnoredAppsList::identifierTextAt(int row) const
{
    return m_rows.at(row)->identifierLabel->text();
}

bool IgnoredAppsList::hasIconAt(int row) const
{
    return m_rows.at(row)->icon->hasIcon();
}

QAbstractButton *IgnoredAppsList::stopButtonAt(int row) const
{
    return m_rows.at(row)->stop;
}
