/*
 * Builds a selection from raw formats and hands it to each reader through the event loop.
 */
#include "App/Platform/fake/FakeSelectionReader.h"

#include <QMetaObject>

void FakeSelectionReader::readSelection(QObject *context, Done done)
{
    ++m_reads;
    // The selection is copied into the call now, so a later select() does not alter this answer.
    // If the context is destroyed before its event loop gets to the call, done is not run.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), selection = m_selection] { done(selection); },
        Qt::QueuedConnection);
}

void FakeSelectionReader::select(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit)
{
    PasteboardContent content;
    QStringList offered = formats.keys();
    for (const QString &type : overLimit) {
        if (!offered.contains(type))
            offered.append(type);
    }
    content.setTypes(PasteboardSource::normalizedTypes(
        offered, [&formats](const QString &type) { return formats.value(type); }));
    for (auto it = formats.cbegin(); it != formats.cend(); ++it) {
        // A type given both ways counts as too large: it is listed, but its bytes are left out.
        if (!overLimit.contains(it.key()))
            content.setData(it.key(), it.value());
    }
    for (const QString &type : overLimit)
        content.markOverLimit(type);
    m_selection = content;
}
