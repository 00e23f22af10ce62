/*
 * Declares the kinds of clipboard item, their string forms, the lookup from a raw string and the
 * hash that lets a kind key a QHash.
 */
#pragma once

#include <QList>
#include <QString>

#include "Kit/Model/RawValue.h"

enum class ClipboardItemKind { text, code, url, color, image, file };

QString rawValue(ClipboardItemKind kind);
QString title(ClipboardItemKind kind);
QString systemImage(ClipboardItemKind kind);
const QList<ClipboardItemKind> &allClipboardItemKinds();   // declaration order

template <>
std::optional<ClipboardItemKind> fromRawValue<ClipboardItemKind>(QStringView raw);

size_t qHash(ClipboardItemKind kind, size_t seed = 0) noexcept;
