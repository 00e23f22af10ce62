#pragma once

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AppIconCache;
class InstalledApplications;
class QAbstractButton;
class QVBoxLayout;

// The ignored apps, one row each in list order (4 points apart): the app's icon (16 points), its
// name (12 points), its identifier (10.5 points, secondary, on one line) and a button that stops
// ignoring it. Names and icons come from the kept
// list of installed apps and the icon cache, taken when the list or an icon arrives, never
// looked up per drawing; an app that is not installed shows a dashed placeholder and a name from
// the identifier.
class IgnoredAppsList final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int iconPoints = 16;

    // `stopIgnoring` runs with a row's identifier when its button is pressed.
    IgnoredAppsList(InstalledApplications &applications, AppIconCache *icons,
                    std::function<void(const QString &)> stopIgnoring, QWidget *parent = nullptr);

    // Shows these identifiers; rows of identifiers kept are kept.
    void setIdentifiers(const QStringList &identifiers);
    QStringList identifiers() const;

    // The name a row shows: the installed app's name, else a known password manager's, else the
    // identifier's last non-empty part after a dot, else the identifier itself.
    static QString appDisplayName(const QString &bundleID, const std::optional<QString> &installedName);

    // What a row shows, for tests.
    int count() const { return int(m_rows.size()); }
    QString nameAt(int row) const;
    QString identifierTextAt(int row) const;
    bool hasIconAt(int row) const;
    QAbstractButton *stopButtonAt(int row) const;

private:
    class Row;

    Row *makeRow(const QString &identifier);
    void showApp(Row *row);
    void iconReady(const QString &iconID);

    InstalledApplications &m_applications;
    AppIconCache *m_icons;
    std::function<void(const QString &)> m_stopIgnoring;
    QVBoxLayout *m_layout;
    QList<Row *> m_rows;
};
