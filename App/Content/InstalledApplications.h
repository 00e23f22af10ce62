#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "App/Platform/AppCatalog.h"
#include "App/Platform/WorkerThreads.h"

class QThreadPool;

// The applications the desktop lists, kept in memory for the views that name and choose apps (the
// ignored apps of the settings and their chooser): reading the desktop's entries means reading
// hundreds of files, so the list is read on a worker and every question is answered from the last
// list read. Main thread only; `applicationsChanged` announces a new list.
class InstalledApplications final : public QObject
{
    Q_OBJECT
public:
    using Application = AppCatalog::Application;

    // `catalog` must outlive this object.
    explicit InstalledApplications(const AppCatalog &catalog, QObject *parent = nullptr);
    ~InstalledApplications() override;

    // Reads the list again on the worker (the first time, or to see apps installed since); the list
    // read before answers until the new one is in, and a list equal to it changes nothing. Asked
    // while a read runs, one more read follows it.
    void reload();
    // Reads the list unless it was read or is being read.
    void loadIfNeeded();
    bool isLoaded() const { return m_loaded; }
    // Lets a running read finish and takes its list in (tests and benchmarks).
    void waitForLoad();

    // Every app, sorted by name (ignoring case), then identifier; one entry per identifier and name.
    const QList<Application> &applications() const { return m_applications; }
    // The app known by this identifier (exactly, else ignoring case); none when none is listed.
    std::optional<Application> application(const QString &identifier) const;
    // The apps whose name or identifier contains every word of `query`, ignoring case; all of them
    // for a blank query. In the order of `applications`.
    QList<Application> search(const QString &query) const;
    // Whether `app` is found by `query` (the rule `search` applies).
    static bool matches(const Application &app, const QString &query);

Q_SIGNALS:
    void applicationsChanged();

private:
    void take(QList<Application> applications);
    void adopt(QList<Application> applications);

    const AppCatalog &m_catalog;
    QList<Application> m_applications;
    QHash<QString, qsizetype> m_byIdentifier;
    QHash<QString, qsizetype> m_byFoldedIdentifier;
    bool m_loaded = false;
    bool m_reading = false;
    bool m_readAgain = false;
    std::unique_ptr<QThreadPool> m_pool;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
};
