#pragma once

#include <QMap>
#include <QSet>

#include "App/Platform/SelectionReader.h"

// A selection in memory: the test says what is selected; each read answers it on the next turn of
// the event loop, as the real reader answers from its thread.
class FakeSelectionReader final : public SelectionReader
{
public:
    void readSelection(QObject *context, Done done) override;

    // What another app offers as its selection, raw (a password-manager hint is reported as the
    // real reader reports it); `overLimit` types are listed without data, as too large to read.
    void select(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit = {});
    // Nothing is selected.
    void clearSelection() { m_selection = PasteboardContent(); }

    int readCount() const { return m_reads; }

private:
    PasteboardContent m_selection;
    int m_reads = 0;
};
