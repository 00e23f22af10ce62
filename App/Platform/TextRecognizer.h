#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

// The outcome of one recognition: either it ran (and found `text`, possibly empty: an image without
// words), or the image could not be decoded or recognised (missing, unreadable, no picture,
// oversized, or the engine failed on it: trying it again would only fail again), or it failed
// otherwise (no engine) and may be tried again later.
struct TextRecognitionResult
{
    enum class Status { recognized, failed, undecodable };

    Status status = Status::failed;
    QString text;  // the recognised lines joined with a line feed; empty when failed
    QString error; // why it failed, for the log; never holds recognised text

    bool ok() const { return status == Status::recognized; }
    static TextRecognitionResult recognized(QString text) { return {Status::recognized, std::move(text), {}}; }
    static TextRecognitionResult failed(QString error) { return {Status::failed, {}, std::move(error)}; }
    static TextRecognitionResult undecodable(QString error)
    {
        return {Status::undecodable, {}, std::move(error)};
    }
};

// Reads the text in image files, off the main thread. Create and use it on the main thread.
class TextRecognizer : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const TextRecognitionResult &)>;
    using QObject::QObject;

    // Starts recognising the image file at `imagePath` and returns at once. `done` runs exactly
    // once, later, on the main thread (never inside this call), unless `context` (not null) was
    // destroyed first or the recognizer is destroyed before the work finished. Requests may run
    // concurrently and finish in any order.
    virtual void recognize(const QString &imagePath, QObject *context, Completion done) = 0;
};
