#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "Kit/Model/RawValue.h"

// The ten text transforms offered for a text item. Pure functions; nothing throws.
enum class ClipboardTransform {
    formatJSON,
    minifyJSON,
    decodeJWT,
    base64Encode,
    base64Decode,
    urlEncode,
    urlDecode,
    trimWhitespace,
    uppercase,
    lowercase,
};

QString rawValue(ClipboardTransform transform);
QString title(ClipboardTransform transform);
QString systemImage(ClipboardTransform transform);
const QList<ClipboardTransform> &allClipboardTransforms();   // the order they are offered in

template <>
std::optional<ClipboardTransform> fromRawValue<ClipboardTransform>(QStringView raw);

size_t qHash(ClipboardTransform transform, size_t seed = 0) noexcept;

// The transformed text, or nothing when the transform does not fit the text.
std::optional<QString> apply(ClipboardTransform transform, const QString &text);
// The transforms whose result exists and differs from the text; none above 200000 UTF-8 bytes.
QList<ClipboardTransform> applicableTransforms(const QString &text);
