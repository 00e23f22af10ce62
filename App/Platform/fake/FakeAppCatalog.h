/*
 * Serves icons, an application list and a process lookup from tables the test fills, and counts
 * how often the icons and the list are asked for. The tables are independent: installing an icon
 * does not add an app to the list. Each method holds the one mutex, so a test may read the
 * counters while other threads use the catalog.
 */
#pragma once

#include "App/Platform/AppCatalog.h"

#include <QHash>
#include <QMutex>

// Apps and icons the test installs; counts the lookups per identifier and the listings.
class FakeAppCatalog final : public AppCatalog
{
public:
    QImage appIcon(const QString &appID, int pixelSize) const override
    {
        QMutexLocker lock(&m_mutex);
        // Counted before the icon is looked up, so a request for an app without an icon counts
        // too.
        ++m_lookups[appID];
        const QImage icon = m_icons.value(appID);
        if (icon.isNull())
            return {};
        // The size is a bounding square: a 64 by 32 icon asked for at 16 comes back as 16 by 8.
        return icon.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QList<Application> applications() const override
    {
        QMutexLocker lock(&m_mutex);
        ++m_listings;
        return m_applications;
    }

    // The app every process with this executable runs (by the executable alone).
    std::optional<Application> applicationOfProcess(const QString &executable,
                                                    const QStringList &commandLine) const override
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_processApplications.constFind(executable);
        return found == m_processApplications.cend() ? std::nullopt : std::optional<Application>(*found);
    }
    void setProcessApplication(const QString &executable, Application app)
    {
        QMutexLocker lock(&m_mutex);
        m_processApplications.insert(executable, std::move(app));
    }

    void install(const QString &appID, const QImage &icon)
    {
        QMutexLocker lock(&m_mutex);
        m_icons.insert(appID, icon);
    }
    // The apps the menus list.
    void setApplications(QList<Application> applications)
    {
        QMutexLocker lock(&m_mutex);
        m_applications = std::move(applications);
    }
    int lookups(const QString &appID) const
    {
        QMutexLocker lock(&m_mutex);
        // An identifier never asked for gives 0 and is not added to the table.
        return m_lookups.value(appID);
    }
    int totalLookups() const
    {
        QMutexLocker lock(&m_mutex);
        int total = 0;
        for (int n : m_lookups)
            total += n;
        return total;
    }
    int listings() const
    {
        QMutexLocker lock(&m_mutex);
        return m_listings;
    }

private:
    // Mutable, like the two counters, because the const lookups lock and count.
    mutable QMutex m_mutex;
    QHash<QString, QImage> m_icons;
    QList<Application> m_applications;
    QHash<QString, Application> m_processApplications;
    mutable QHash<QString, int> m_lookups;
    mutable int m_listings = 0;
};
