#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QHash>
#include <QPixmap>

#include "App/Content/InstalledApplications.h"

class AppIconCache;
class QLineEdit;
class QListView;
class QPushButton;

// The apps of the desktop's menus as a list for the chooser: each app's name with its icon (its
// identifier as the tooltip), narrowed by a search. Names come from the kept list and icons from
// the icon cache, both in memory: drawing a row looks nothing up. Main thread only.
class InstalledAppListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int iconPoints = 20;
    enum Role { IdentifierRole = Qt::UserRole + 1 };

    InstalledAppListModel(InstalledApplications &applications, AppIconCache *icons, QObject *parent = nullptr);

    void setQuery(const QString &query);
    QString query() const { return m_query; }
    const InstalledApplications::Application &application(int row) const { return m_shown.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void rebuild();
    void iconReady(const QString &iconID);

    InstalledApplications &m_applications;
    AppIconCache *m_icons;
    QString m_query;
    QList<InstalledApplications::Application> m_shown;
    mutable QHash<QString, QPixmap> m_pixmaps;   // by icon id, at the list's size
};

// The chooser behind "Add App…": a search field over the desktop's applications and "Ignore" for
// the ones picked (several at once, in list order). Window-modal over the settings window and
// opened without an event loop of its own, so the app keeps running while it shows. It reads the
// list again when it opens, so an app installed since shows up.
class IgnoredAppChooser final : public QDialog
{
    Q_OBJECT
public:
    IgnoredAppChooser(InstalledApplications &applications, AppIconCache *icons, QWidget *parent);

    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    InstalledAppListModel *model() const { return m_model; }
    QPushButton *ignoreButton() const { return m_ignore; }
    // The identifiers of the picked apps, in list order, each once.
    QStringList chosenIdentifiers() const;

Q_SIGNALS:
    // "Ignore" was pressed with these apps picked.
    void appsChosen(const QStringList &identifiers);

private:
    void updateButtons();

    QLineEdit *m_search;
    QListView *m_list;
    InstalledAppListModel *m_model;
    QPushButton *m_ignore;
};
