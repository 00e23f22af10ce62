#pragma once

#include "App/Platform/TextRecognizer.h"

#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include "App/Platform/WorkerThreads.h"

// Text recognition with Tesseract and its English data, on a small pool of low-priority threads
// (one or two), never on the main thread. Each pool thread keeps one engine while it lives.
//
// The engine library is opened on the first recognition, and the engine's OpenMP loops run on the
// pool thread alone: no OpenMP threads are started, so none spin idle (see the .cpp).
class TesseractTextRecognizer final : public TextRecognizer
{
    Q_OBJECT
public:
    // Images with more pixels than this are not decoded (a small compressed file can claim a huge
    // size). 64 Mi pixels is an 8192 x 8192 image, 256 MiB decoded; the capture accepts the same.
    static constexpr qint64 maxPixels = qint64(64) * 1024 * 1024;

    explicit TesseractTextRecognizer(QObject *parent = nullptr);
    // Drops the requests that have not started and waits for those that run.
    ~TesseractTextRecognizer() override;

    void recognize(const QString &imagePath, QObject *context, Completion done) override;
    // Requests not yet finished (their completion not yet run or dropped).
    int pendingCount() const { return int(m_pending.size()); }

    // The work of one request, on the calling thread: decoding and recognition.
    static TextRecognitionResult recognizeFile(const QString &imagePath);

private:
    struct Pending
    {
        QPointer<QObject> context;
        Completion done;
    };
    void finish(quint64 id, const TextRecognitionResult &result);

    QThreadPool m_pool;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
    QHash<quint64, Pending> m_pending;
    quint64 m_nextId = 0;
};
