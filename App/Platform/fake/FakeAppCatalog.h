#pragma once

#include "App/Platform/AppCatalog.h"

#include <QHash>
#include <QMutex>

// Apps and icons the test installs; counts the lookups per identifier.
class FakeAppCatalog final : public AppCatalog
{
public:
    QImage appIcon(const QString &appID, int pixelSize) const override
    {
        QMutexLocker lock(&m_mutex);
        ++m_lookups[appID];
        const QImage icon = m_icons.value(appID);
        if (icon.isNull())
            return {};
        return icon.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void install(const QString &appID, const QImage &icon)
    {
        QMutexLocker lock(&m_mutex);
        m_icons.insert(appID, icon);
    }
    int lookups(const QString &appID) const
    {
        QMutexLocker lock(&m_mutex);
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

private:
    mutable QMutex m_mutex;
    QHash<QString, QImage> m_icons;
    mutable QHash<QString, int> m_lookups;
};
