#include "App/Clipboard/ImageTextRecognizer.h"

#include <QFileInfo>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/Logging.h"
#include "App/Platform/TextRecognizer.h"
#include "Kit/Support/Text.h"

ImageTextRecognizer::ImageTextRecognizer(ClipboardHistoryStore &store, TextRecognizer &recognizer,
                                         QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_recognizer(recognizer)
{
    connect(&store, &ClipboardHistoryStore::imagesWithoutTextArrived, this,
            [this] { backfill(mergeBackfillLimit); });
}

bool ImageTextRecognizer::needsRecognition(const ClipboardItem &item) const
{
    return item.kind() == ClipboardItemKind::image && !item.recognizedText()
        && !m_undecodable.contains(item.id());
}

void ImageTextRecognizer::recognizeIfNeeded(const ClipboardItem &item)
{
    if (needsRecognition(item) && !m_inFlight.contains(item.id()))
        start(item);
}

void ImageTextRecognizer::backfill(int limit)
{
    int taken = 0;
    const QList<ClipboardItem> items = m_store.items();
    for (const ClipboardItem &item : items) {
        if (taken >= limit)
            break;
        if (!needsRecognition(item))
            continue;
        if (m_inFlight.contains(item.id())) {
            ++taken;
            continue;
        }
        if (!item.imageFileName() || !QFileInfo::exists(m_store.imageURL(*item.imageFileName())))
            continue;
        ++taken;
        start(item);
    }
}

void ImageTextRecognizer::start(const ClipboardItem &item)
{
    if (!item.imageFileName())
        return;
    const QString path = m_store.imageURL(*item.imageFileName());
    if (path.isEmpty())
        return;   // not a plain file name: nothing of ours to read
    const QUuid id = item.id();
    m_inFlight.insert(id);
    m_recognizer.recognize(path, this, [this, id, path](const TextRecognitionResult &result) {
        finishRecognition(id, path, result);
    });
}

void ImageTextRecognizer::finishRecognition(const QUuid &id, const QString &path, const TextRecognitionResult &result)
{
    m_inFlight.remove(id);
    if (result.ok()) {
        m_store.setRecognizedText(result.text, id);
        qCInfo(lcOcr).noquote()
            << QStringLiteral("image text: %1 characters").arg(Text::graphemeCount(result.text));
    } else if (result.status == TextRecognitionResult::Status::undecodable) {
        // Trying it again would fail again, take a place in every batch and, for a large image,
        // its memory and time at every start. While its file is there the image is what it will
        // stay: it keeps an empty text, as an image without words does, and is not tried again.
        // A file still to come (not there yet) is only passed over for this run.
        m_undecodable.insert(id);
        const bool fileThere = QFileInfo(path).exists();
        if (fileThere)
            m_store.setRecognizedText(QString(), id);
        qCInfo(lcOcr).noquote()
            << QStringLiteral("image text: image not recognisable (%1); %2")
                   .arg(result.error, fileThere ? QStringLiteral("not tried again")
                                                : QStringLiteral("not tried again in this run"));
    } else {
        // Left without a text, so that a later batch tries again.
        qCInfo(lcOcr).noquote()
            << QStringLiteral("image text: not recognised (%1); will be tried again").arg(result.error);
    }
    Q_EMIT recognitionFinished(id);
}
