#pragma once

#include <QPdfView>
#include <QUrl>

#include <optional>

class QPdfDocument;

// A PDF file shown page after page, scaled to the width, on a dark background. Giving it the URL it
// already shows keeps its document, scroll position and zoom; another URL replaces the document.
// A file that can't be opened leaves the view empty and is tried again at the next `setUrl`.
class PDFPreview final : public QPdfView
{
    Q_OBJECT
public:
    explicit PDFPreview(QWidget *parent = nullptr);
    ~PDFPreview() override;

    void setUrl(const QUrl &url);
    // The URL of the document shown; empty when none is open.
    QUrl url() const { return m_url; }

    // The number of pages of the PDF at `path`: none when the extension is not "pdf" (any case) or
    // the file can't be opened (not remembered: the next call tries again). A count is kept for the
    // run and never re-read, even when the file changes. Opens the file on the calling thread:
    // workers and tests only; views use `cachedPageCount`. Thread-safe.
    static std::optional<int> pageCount(const QString &path);
    // The count `pageCount` has kept for the path, without opening anything.
    static std::optional<int> cachedPageCount(const QString &path);
    // The largest PDF file opened.
    static constexpr qint64 maxFileBytes = qint64(512) * 1024 * 1024;
    // Loads `document` from `path` when it is a regular file of at most maxFileBytes, opened
    // without blocking: a pipe or device named like a PDF never stalls the thread. False otherwise.
    static bool load(QPdfDocument &document, const QString &path);
    // The extension rule alone.
    static bool hasPDFExtension(const QString &path);
    // How many times a document was opened to count pages (tests).
    static int pageCountOpenings();

private:
    QPdfDocument *m_document = nullptr;
    QUrl m_url;
};
