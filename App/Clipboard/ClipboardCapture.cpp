#include "App/Clipboard/ClipboardCapture.h"

#include <QUrl>

#include "App/Platform/Pasteboard.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/Text.h"

namespace {

using Outcome = ClipboardCaptureOutcome;

ClipboardCapture filesCapture(const QStringList &paths)
{
    ClipboardCapture capture;
    capture.kind = ClipboardItemKind::file;
    capture.text = paths.join(u'\n');
    capture.filePaths = paths;
    capture.contentHash = ClipboardItem::makeContentHash(ClipboardItemKind::file, capture.text->toUtf8());
    return capture;
}

struct ImageData
{
    QByteArray bytes;
    QString type;
    bool tooLarge = false;
};

// The PNG data, else the TIFF data; only types the pasteboard lists are asked for. Data over the
// read limit counts as there (and too large): the TIFF is not asked for in its place.
ImageData readImageData(const PasteboardSource &pasteboard, const QStringList &types)
{
    for (const QString &type : {PasteboardType::png, PasteboardType::tiff}) {
        if (!types.contains(type))
            continue;
        if (QByteArray bytes = pasteboard.data(type); !bytes.isEmpty())
            return {std::move(bytes), type, false};
        if (pasteboard.exceedsReadLimit(type))
            return {{}, type, true};
    }
    return {};
}

Outcome textOutcome(const PasteboardSource &pasteboard, const QStringList &types, const QString &text,
                    bool skipSecrets, const ClipboardCaptureLimits &limits)
{
    if (text.size() > limits.maxTextLength)
        return Outcome::skipped(ClipboardSkipReason::tooLarge);
    if (skipSecrets && SensitiveContentDetector::containsSecret(text))
        return Outcome::skipped(ClipboardSkipReason::secret);

    ClipboardCapture capture;
    capture.kind = ClipboardContentClassifier::classify(text);
    capture.text = text;
    // Every textual kind hashes as text; the pasteboard may have it worked out already.
    capture.contentHash = pasteboard.contentHash(ClipboardItemKind::text, PasteboardType::string);
    if (capture.kind == ClipboardItemKind::text && types.contains(PasteboardType::rtf)) {
        QByteArray rtf = pasteboard.data(PasteboardType::rtf);
        if (!rtf.isEmpty() && rtf.size() <= limits.maxRTFBytes)
            capture.rtfData = std::move(rtf);
    }
    return Outcome::captured(std::move(capture));
}

} // namespace

QString rawValue(ClipboardSkipReason reason)
{
    switch (reason) {
    case ClipboardSkipReason::empty: return QStringLiteral("empty");
    case ClipboardSkipReason::internalWrite: return QStringLiteral("internalWrite");
    case ClipboardSkipReason::concealed: return QStringLiteral("concealed");
    case ClipboardSkipReason::ignoredApp: return QStringLiteral("ignoredApp");
    case ClipboardSkipReason::secret: return QStringLiteral("secret");
    case ClipboardSkipReason::tooLarge: return QStringLiteral("tooLarge");
    }
    return {};
}

bool containsConcealedPasteboardType(const QStringList &types)
{
    const QSet<QString> &markers = SensitiveContentDetector::concealedPasteboardTypes();
    for (const QString &type : types) {
        if (markers.contains(type))
            return true;
    }
    return false;
}

ClipboardCapture ClipboardCapture::fromText(const QString &text)
{
    ClipboardCapture capture;
    capture.kind = ClipboardContentClassifier::classify(text);
    capture.text = text;
    // Every textual kind hashes as text: the same characters copied as a word and as a link are
    // one item.
    capture.contentHash = ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8());
    return capture;
}

PasteboardReadPlan ClipboardCapture::readPlan(const ClipboardCaptureLimits &limits)
{
    PasteboardReadPlan plan;
    // What the poll could ask for, whatever the source app and the secret setting: with no app and
    // secrets kept, the rules read every type that any other reading of this content reads.
    plan.rule = [limits](const PasteboardSource &offer) {
        read(offer, std::nullopt, false, {}, limits);
    };
    // Text arrives as UTF-8: at most three bytes a UTF-16 unit, so more bytes than three times the
    // limit is always too long; shorter text is measured exactly once read.
    plan.maxBytes.insert(PasteboardType::string, 3 * limits.maxTextLength);
    plan.maxBytes.insert(PasteboardType::fileURL, 3 * limits.maxTextLength);
    plan.maxBytes.insert(PasteboardType::rtf, limits.maxRTFBytes);
    plan.maxBytes.insert(PasteboardType::png, limits.maxImageBytes);
    plan.maxBytes.insert(PasteboardType::tiff, limits.maxImageBytes);
    return plan;
}

ClipboardCaptureOutcome ClipboardCapture::read(const PasteboardSource &pasteboard,
                                               const std::optional<QString> &sourceBundleID,
                                               bool skipSecrets,
                                               const QSet<QString> &ignoredBundleIDs,
                                               const ClipboardCaptureLimits &limits)
{
    const QStringList types = pasteboard.types();
    if (types.isEmpty())
        return Outcome::skipped(ClipboardSkipReason::empty);
    if (types.contains(PasteboardType::orbelleInternal))
        return Outcome::skipped(ClipboardSkipReason::internalWrite);
    if (containsConcealedPasteboardType(types))
        return Outcome::skipped(ClipboardSkipReason::concealed);
    if (sourceBundleID && SensitiveContentDetector::ignoresSource(ignoredBundleIDs, *sourceBundleID))
        return Outcome::skipped(ClipboardSkipReason::ignoredApp);

    if (types.contains(PasteboardType::fileURL)) {
        const QList<QUrl> urls = pasteboard.fileURLs();
        if (!urls.isEmpty()) {
            QStringList paths;
            paths.reserve(urls.size());
            for (const QUrl &url : urls)
                paths.append(url.toLocalFile());
            return Outcome::captured(filesCapture(paths));
        }
    }

    const bool offersImage = types.contains(PasteboardType::png) || types.contains(PasteboardType::tiff);

    QString text;
    if (types.contains(PasteboardType::string)) {
        text = QString::fromUtf8(pasteboard.data(PasteboardType::string));
        // A text too long to be read whole is no link and no blank: it is too large.
        if (text.isEmpty() && pasteboard.exceedsReadLimit(PasteboardType::string))
            return Outcome::skipped(ClipboardSkipReason::tooLarge);
    }
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(text);
    const bool hasText = !trimmed.isEmpty();

    // A link copied together with a picture (a browser's "copy image") is the picture. Should the
    // picture turn out to be missing or over the limit, the link is still worth keeping.
    const bool linkYieldsToImage = hasText && offersImage && ClipboardContentClassifier::isURL(trimmed);
    if (hasText && !linkYieldsToImage)
        return textOutcome(pasteboard, types, text, skipSecrets, limits);

    ImageData image = offersImage ? readImageData(pasteboard, types) : ImageData();
    if (!image.bytes.isEmpty() && image.bytes.size() <= limits.maxImageBytes) {
        ClipboardCapture capture;
        capture.kind = ClipboardItemKind::image;
        capture.contentHash = pasteboard.contentHash(ClipboardItemKind::image, image.type);
        capture.imageData = std::move(image.bytes);
        if (linkYieldsToImage) {
            ClipboardCaptureOutcome link = textOutcome(pasteboard, types, text, skipSecrets, limits);
            if (link.isCaptured())
                capture.linkText = std::move(link).takeCapture().text;
        }
        return Outcome::captured(std::move(capture));
    }
    if (linkYieldsToImage)
        return textOutcome(pasteboard, types, text, skipSecrets, limits);
    if (image.bytes.isEmpty() && !image.tooLarge)
        return Outcome::skipped(ClipboardSkipReason::empty);
    return Outcome::skipped(ClipboardSkipReason::tooLarge);
}
