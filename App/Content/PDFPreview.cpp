/*
 * Shows a PDF in a scrolling view and counts PDF pages for other callers. Both jobs open the file
 * through `load`, which checks it first and gives Qt the checked descriptor. The view holds one
 * document at a time, as its child. Page counts sit in a process-wide table behind one mutex:
 * `pageCount` fills it and `cachedPageCount` reads it without touching the disk.
 */
#include "App/Content/PDFPreview.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPdfDocument>

#include <atomic>

#include "Kit/Support/PrivateFiles.h"

using namespace Qt::StringLiterals;

namespace {

QMutex &countMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, int> &counts()
{
    static QHash<QString, int> cache;
    return cache;
}

// Counts attempts, failed loads included; atomic because it is raised outside the mutex.
std::atomic<int> openings{0};

} // namespace

PDFPreview::PDFPreview(QWidget *parent)
    : QPdfView(parent)
{
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::FitToWidth);
    setPageSpacing(8);   // the breaks between pages show
    QPalette background = palette();
    background.setColor(QPalette::Dark, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    background.setColor(QPalette::Window, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    setPalette(background);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(background);
    viewport()->setBackgroundRole(QPalette::Window);
}

PDFPreview::~PDFPreview() = default;

void PDFPreview::setUrl(const QUrl &url)
{
    // After a failed load `m_document` is null, so the same URL gets past this test and is tried
    // again.
    if (m_document && url == m_url)
        return;
    auto *document = new QPdfDocument(this);
    if (!url.isLocalFile() || !load(*document, url.toLocalFile())) {
        delete document;
        document = nullptr;
    }
    // The view moves to the new document before the old one is deleted, as it refers to the old
    // one until then.
    setDocument(document);
    delete m_document;
    m_document = document;
    m_url = document ? url : QUrl();
}

bool PDFPreview::hasPDFExtension(const QString &path)
{
    QStringView name(path);
    if (const qsizetype slash = name.lastIndexOf(u'/'); slash >= 0)
        name = name.sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name whose only dot comes first has no extension: ".pdf" gives dot 0 and fails, "a.PDF"
    // gives 1 and passes.
    return dot > 0 && name.sliced(dot + 1).compare(u"pdf", Qt::CaseInsensitive) == 0;
}

bool PDFPreview::load(QPdfDocument &document, const QString &path)
{
    const auto opened = PrivateFiles::openRegularFile(path, maxFileBytes);
    if (!opened)
        return false;
    // The document opens the very file that was checked, whatever the path names by now.
    const QString checked = u"/proc/self/fd/"_s + QString::number(opened.value()->handle());
    // `opened` must still hold its descriptor here, because the /proc/self/fd path exists only
    // while it is open.
    return document.load(checked) == QPdfDocument::Error::None;
}

std::optional<int> PDFPreview::pageCount(const QString &path)
{
    if (!hasPDFExtension(path))
        return std::nullopt;
    if (std::optional<int> known = cachedPageCount(path))
        return known;
    ++openings;
    QPdfDocument document;
    if (!load(document, path))
        return std::nullopt;
    const int count = document.pageCount();
    // Locked only after the file is read, so a slow PDF never holds up `cachedPageCount`.
    QMutexLocker lock(&countMutex());
    // Two threads may have counted at once: the first count stays.
    return *counts().insert(path, counts().value(path, count));
}

std::optional<int> PDFPreview::cachedPageCount(const QString &path)
{
    QMutexLocker lock(&countMutex());
    const auto found = counts().constFind(path);
    if (found == counts().cend())
        return std::nullopt;
    return found.value();
}

int PDFPreview::pageCountOpenings()
{
    return openings.load();
}
