/*
 * Lets the user search the installed applications and pick some of them to ignore. Each change of
 * the search text resets the list model with a fresh result, which also clears the selection and
 * so disables the "Ignore" button. Icons are fetched only when a row is drawn: a missing one shows
 * a placeholder until the icon cache announces it, and the row is then redrawn. Confirming closes
 * the dialog and emits the picked identifiers.
 */
#include "App/Settings/IgnoredAppChooser.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "App/Island/AccessibleWindow.h"
#include "App/Island/AppButtonStyle.h"
#include "App/Content/AppIconCache.h"
#include "App/Island/Symbols.h"
#include "App/Settings/AppPalette.h"
#include "App/Settings/SettingsText.h"
#include "App/Shell/DesktopEntry.h"

using namespace Qt::StringLiterals;

// The model keeps a reference to the applications, so they must outlive it; the icon cache may be
// null. The final rebuild needs no reset around it because no view can be attached yet.
InstalledAppListModel::InstalledAppListModel(InstalledApplications &applications, AppIconCache *icons,
                                             QObject *parent)
    : QAbstractListModel(parent)
    , m_applications(applications)
    , m_icons(icons)
{
    connect(&applications, &InstalledApplications::applicationsChanged, this, [this] {
        // The new list may differ in any row, so the whole model is reset. m_shown may change only
        // between the begin and end calls, or an attached view would hold indexes to rows that are
        // gone.
        beginResetModel();
        rebuild();
        endResetModel();
    });
    if (m_icons)
        connect(m_icons, &AppIconCache::iconReady, this, &InstalledAppListModel::iconReady);
    rebuild();
}

void InstalledAppListModel::setQuery(const QString &query)
{
    // A reset costs the user the current selection, so an unchanged query must not cause one.
    if (query == m_query)
        return;
    beginResetModel();
    m_query = query;
    rebuild();
    endResetModel();
}

// Replaces m_shown without telling the views; once one may be attached, the caller must wrap this
// in a model reset.
void InstalledAppListModel::rebuild()
{
    // Orbelle itself is not an app to ignore: it is not offered (matched as a caller is).
    m_shown = m_applications.search(m_query);
    m_shown.removeIf([](const InstalledApplications::Application &app) {
        return app.isApp(DesktopEntry::id);
    });
}

// Dropping the kept pixmap makes the next data() call fetch the new image. The loop does not stop
// at the first match, since several applications can share one icon id.
void InstalledAppListModel::iconReady(const QString &iconID)
{
    m_pixmaps.remove(iconID);
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown.at(row).iconID == iconID) {
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole});
        }
    }
}

int InstalledAppListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant InstalledAppListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const InstalledApplications::Application &app = m_shown.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return app.name;
    case Qt::ToolTipRole:
    case IdentifierRole:
        return app.identifier;
    case Qt::AccessibleTextRole:
        return app.name;
    case Qt::DecorationRole: {
        // Scaled pixmaps are kept per icon id, so repainting or scrolling does not scale the image
        // again.
        if (const auto kept = m_pixmaps.constFind(app.iconID); kept != m_pixmaps.cend())
            return QIcon(kept.value());
        const std::optional<QImage> icon = m_icons ? m_icons->icon(app.iconID) : std::nullopt;
        // The placeholder is deliberately not put into m_pixmaps, so later draws keep asking the
        // cache until the real icon is there.
        if (!icon)
            return Symbols::icon(u"app.dashed"_s, SettingsText::secondary());
        // The image is scaled to device pixels and then marked with its ratio. At ratio 2 the
        // target is 20 * 2 = 40 pixels, which still measures 20 points; a 64 by 32 image becomes
        // 40 by 20.
        const qreal ratio = icon->devicePixelRatio();
        const int pixels = int(std::lround(iconPoints * ratio));
        QPixmap pixmap = QPixmap::fromImage(
            icon->scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_pixmaps.insert(app.iconID, pixmap);
        return QIcon(pixmap);
    }
    default:
        return {};
    }
}

IgnoredAppChooser::IgnoredAppChooser(InstalledApplications &applications, AppIconCache *icons, QWidget *parent)
    : QDialog(parent)
    , m_search(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_model(new InstalledAppListModel(applications, icons, this))
    , m_ignore(new QPushButton(u"Ignore"_s, this))
{
    setWindowTitle(u"Ignore Apps"_s);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_WindowPropagation);   // the settings window's dark look
    resize(420, 480);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(SettingsText::makeTitle(u"Choose the apps whose copies are never recorded."_s, this));

    m_search->setPlaceholderText(u"Search apps"_s);
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(u"Search apps"_s);
    m_search->setFont(SettingsText::titleFont());
    // Filters on every edit, including a press of the clear button.
    connect(m_search, &QLineEdit::textChanged, m_model, &InstalledAppListModel::setQuery);
    layout->addWidget(m_search);

    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(InstalledAppListModel::iconPoints, InstalledAppListModel::iconPoints));
    m_list->setUniformItemSizes(true);   // no measuring of every row
    m_list->setFont(SettingsText::titleFont());
    m_list->setAccessibleName(u"Applications"_s);
    // Picked rows on a quiet fill, as the sidebar marks its row: readable whatever the highlight.
    QPalette listPalette = m_list->palette();
    // Setting both groups keeps the picked rows looking the same when another window becomes
    // active.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        listPalette.setColor(group, QPalette::Highlight, QColor::fromRgbF(1, 1, 1, 0.16f));
        listPalette.setColor(group, QPalette::HighlightedText, AppPalette::primaryText());
    }
    m_list->setPalette(listPalette);
    layout->addWidget(m_list, 1);

    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    AppButtonStyle::apply(cancel, AppButtonStyle::windowSecondary);
    AppButtonStyle::apply(m_ignore, AppButtonStyle::windowSecondary);
    // As the default button it also answers Enter, including from the search field; while disabled
    // it does nothing.
    m_ignore->setDefault(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_ignore, QDialogButtonBox::AcceptRole);
    listButtonsInScreenOrder(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The identifiers are read before anything closes, and the signal comes after accept(), so
    // receivers run when the dialog has already finished. An empty choice leaves it open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QStringList chosen = chosenIdentifiers();
        if (chosen.isEmpty())
            return;
        accept();
        Q_EMIT appsChosen(chosen);
    });
    // Goes through the button rather than straight to the handler, so a double click is ignored
    // whenever the button is disabled.
    connect(m_list, &QListView::doubleClicked, m_ignore, &QPushButton::click);
    layout->addWidget(buttons);

    // setModel() gives the view its selection model, so this connection must come after that call.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &IgnoredAppChooser::updateButtons);
    // A model reset clears the selection without emitting selectionChanged, so the button would
    // stay enabled with nothing picked if this signal were not handled too.
    connect(m_model, &QAbstractItemModel::modelReset, this, &IgnoredAppChooser::updateButtons);
    updateButtons();
    m_search->setFocus();
    // Comes last so that the model and the button are already connected when the refreshed list is
    // announced.
    applications.reload();   // apps installed since the list was read
}

// The selection model promises no particular order, so the rows are sorted first: picking row 5
// and then row 2 yields row 2 before row 5. If two entries share an identifier, the first one sets
// its place.
QStringList IgnoredAppChooser::chosenIdentifiers() const
{
    QModelIndexList picked = m_list->selectionModel()->selectedRows();
    std::sort(picked.begin(), picked.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList identifiers;
    QSet<QString> seen;
    for (const QModelIndex &index : std::as_const(picked)) {
        const QString identifier = m_model->application(index.row()).identifier;
        if (!seen.contains(identifier)) {
            seen.insert(identifier);
            identifiers.append(identifier);
        }
    }
    return identifiers;
}

void IgnoredAppChooser::updateButtons()
{
    m_ignore->setEnabled(m_list->selectionModel()->hasSelection());
}
