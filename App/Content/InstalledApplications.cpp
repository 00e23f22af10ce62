/*
 * Keeps the last list read from the catalog and answers lookups and searches from it. reload
 * starts a worker read, the result comes back as a queued call to take, and take drops duplicates,
 * sorts, and passes a changed list to adopt, which rebuilds both identifier indexes and emits the
 * signal. m_reading stays set from reload until take runs, so at most one read is under way;
 * m_readAgain folds requests made meanwhile into a single further read.
 */
#include "App/Content/InstalledApplications.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

#include "App/Platform/AppCatalog.h"

InstalledApplications::InstalledApplications(const AppCatalog &catalog, QObject *parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    m_pool->setThreadPriority(QThread::LowPriority);
    m_stopAtQuit = WorkerThreads::add(m_pool.get());
}

InstalledApplications::~InstalledApplications()
{
    // Reads not yet started are dropped and a running one is waited for, because the job uses the
    // catalog and this object from the worker thread.
    m_pool->clear();
    m_pool->waitForDone();
}

void InstalledApplications::loadIfNeeded()
{
    if (!m_loaded && !m_reading)
        reload();
}

void InstalledApplications::reload()
{
    if (m_reading) {
        m_readAgain = true;   // what is being read may predate the reason for asking
        return;
    }
    m_reading = true;
    QPointer<InstalledApplications> self(this);
    const AppCatalog *catalog = &m_catalog;
    m_pool->start([self, catalog] {
        QList<Application> applications = catalog->applications();
        // The list is handed over on this object's thread, so the members need no lock. m_reading
        // is therefore still true when the worker has finished but the queued call has not run.
        QMetaObject::invokeMethod(
            self.get(),
            [self, applications = std::move(applications)]() mutable {
                if (self)
                    self->take(std::move(applications));
            },
            Qt::QueuedConnection);
    });
}

void InstalledApplications::waitForLoad()
{
    // Waiting for the pool is not enough: take runs only when the posted call is delivered. The
    // loop repeats because take may start another read when m_readAgain was set.
    while (m_reading) {
        m_pool->waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

void InstalledApplications::take(QList<Application> applications)
{
    // Cleared before anything else, since the reload at the end would otherwise only set
    // m_readAgain and start nothing.
    m_reading = false;
    // Several entries of one app under one name (a native and a Flatpak one) show once.
    QSet<std::pair<QString, QString>> seen;
    QList<Application> kept;
    kept.reserve(applications.size());
    for (Application &app : applications) {
        // Entries without an identifier are dropped. The pair is compared with case, so one
        // identifier under two names gives two entries.
        if (app.identifier.isEmpty() || seen.contains({app.identifier, app.name}))
            continue;
        // Inserted before the move below, which may leave the identifier and name empty.
        seen.insert({app.identifier, app.name});
        kept.append(std::move(app));
    }
    // Entries whose names differ only in case and whose identifiers are equal compare as equal;
    // the stable sort leaves them in the order the catalog gave.
    std::stable_sort(kept.begin(), kept.end(), [](const Application &a, const Application &b) {
        if (const int order = a.name.compare(b.name, Qt::CaseInsensitive); order != 0)
            return order < 0;
        return a.identifier < b.identifier;
    });
    // The first read counts as a change even when it is empty, so listeners learn that loading is
    // over.
    const bool changed = !m_loaded || kept != m_applications;
    m_loaded = true;
    if (changed)
        adopt(std::move(kept));
    if (m_readAgain) {
        m_readAgain = false;
        reload();
    }
}

void InstalledApplications::adopt(QList<Application> applications)
{
    // The indexes store positions in this list, so the list and both hashes must be replaced
    // together.
    m_applications = std::move(applications);
    m_byIdentifier.clear();
    m_byFoldedIdentifier.clear();
    for (qsizetype index = 0; index < m_applications.size(); ++index) {
        const QString &identifier = m_applications.at(index).identifier;
        // The first by name answers for an identifier several entries share.
        if (!m_byIdentifier.contains(identifier))
            m_byIdentifier.insert(identifier, index);
        // Identifiers that differ only in case share one folded key, held by the first in sort
        // order; the exact index still finds each of them.
        const QString folded = identifier.toCaseFolded();
        if (!m_byFoldedIdentifier.contains(folded))
            m_byFoldedIdentifier.insert(folded, index);
    }
    // Emitted last, so that a listener asking from its slot gets the new list and matching
    // indexes.
    Q_EMIT applicationsChanged();
}

std::optional<InstalledApplications::Application> InstalledApplications::application(const QString &identifier) const
{
    if (identifier.isEmpty())
        return std::nullopt;
    if (const auto found = m_byIdentifier.constFind(identifier); found != m_byIdentifier.cend())
        return m_applications.at(found.value());
    if (const auto found = m_byFoldedIdentifier.constFind(identifier.toCaseFolded());
        found != m_byFoldedIdentifier.cend())
        return m_applications.at(found.value());
    return std::nullopt;
}

bool InstalledApplications::matches(const Application &app, const QString &query)
{
    // Each word may match in either field: "edit org" finds the name "Text Editor" with the
    // identifier "org.example.te". A blank query has no words and matches every app.
    const QStringList words = query.simplified().split(QChar(u' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (!app.name.contains(word, Qt::CaseInsensitive) && !app.identifier.contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

QList<InstalledApplications::Application> InstalledApplications::search(const QString &query) const
{
    if (query.trimmed().isEmpty())
        return m_applications;
    QList<Application> found;
    for (const Application &app : m_applications) {
        if (matches(app, query))
            found.append(app);
    }
    return found;
}
