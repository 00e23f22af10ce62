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
}

ImageTextRecognizer *ImageTextRecognizer::shared()
{
    return ClipboardHistoryStore::shared().imageTextRecognizer();
}

bool ImageTextRecognizer::needsRecognition(const ClipboardItem &item) const
{
    return item.kind() == ClipboardItemKind::image && !item.recognizedText();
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
    m_recognizer.recognize(path, this, [this, id](const TextRecognitionResult &result) {
        finishRecognition(id, result);
    });
}

void ImageTextRecognizer::finishRecognition(const QUuid &id, const TextRecognitionResult &result)
{
    m_inFlight.remove(id);
    if (result.ok()) {
        m_store.setRecognizedText(result.text, id);
        qCInfo(lcOcr).noquote()
            << QStringLiteral("image text: %1 characters").arg(Text::graphemeCount(result.text));
    } else {
        // Left without a text, so that a later batch tries again.
        qCInfo(lcOcr).noquote()
            << QStringLiteral("image text: not recognised (%1); will be tried again").arg(result.error);
    }
    Q_EMIT recognitionFinished(id);
}
