#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

#include "Kit/Model/ClipboardItem.h"

class ClipboardHistoryStore;
class TextRecognizer;
struct TextRecognitionResult;

// Reads the words in image items so that search finds them: one recognition per image item that
// has no recognised text yet, after each capture and in batches at start-up and after a merged
// library arrived. Recognition runs in the TextRecognizer's background pool, never on the main
// thread; results are stored on the main thread through the store's setRecognizedText.
//
// An image in which nothing was found keeps an empty text and is not tried again. So does an image
// whose file is there but could not be decoded or recognised: it would only fail again, at every
// start. One whose file is missing is remembered for the run only (so that such images can't take
// every place in each batch), and a recognition that could not run (no engine) stores nothing and
// is tried again by a later batch. The recognised text is never logged, only its length.
//
// Made by the bootstrap over the library; create and use it on the main thread.
class ImageTextRecognizer final : public QObject
{
    Q_OBJECT
public:
    // How many images a merged library's arrival starts recognising.
    static constexpr int mergeBackfillLimit = 40;

    // Backfills mergeBackfillLimit images whenever a merged library brings images without text.
    ImageTextRecognizer(ClipboardHistoryStore &store, TextRecognizer &recognizer,
                        QObject *parent = nullptr);

    // Starts recognising an image item that has no recognised text, unless it is in flight.
    // Passes over every other item.
    void recognizeIfNeeded(const ClipboardItem &item);
    // Starts recognition for the first `limit` image items (in `items` order) without recognised
    // text whose file is there; items already in flight count toward the limit. An item whose
    // file is missing or could not be decoded in this run is passed over without counting: it
    // would only fail again.
    void backfill(int limit);

    bool isInFlight(const QUuid &id) const { return m_inFlight.contains(id); }
    int inFlightCount() const { return int(m_inFlight.size()); }
    bool isUndecodable(const QUuid &id) const { return m_undecodable.contains(id); }

Q_SIGNALS:
    // After each recognition ended, once its outcome was stored (or dropped).
    void recognitionFinished(const QUuid &id);

private:
    bool needsRecognition(const ClipboardItem &item) const;
    void start(const ClipboardItem &item);
    void finishRecognition(const QUuid &id, const QString &path, const TextRecognitionResult &result);

    ClipboardHistoryStore &m_store;
    TextRecognizer &m_recognizer;
    QSet<QUuid> m_inFlight;
    QSet<QUuid> m_undecodable;   // images that could not be decoded or recognised in this run
};
