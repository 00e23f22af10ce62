#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Model/RawValue.h"

// The palette's kind filter. A plain value: never persisted, forgotten when the palette resets.
// Declaration order is menu order (images come before colours here, unlike ClipboardItemKind).
enum class ClipboardFilter { all, text, code, url, image, color, file };

QString rawValue(ClipboardFilter filter);      // also the filter's identity
QString title(ClipboardFilter filter);         // "All Types", "Text", ... ("Links" for url)
QString systemImage(ClipboardFilter filter);   // symbol name
const QList<ClipboardFilter> &allClipboardFilters();

// The kind the filter lets through, matched by name; none for `all` (every kind passes).
std::optional<ClipboardItemKind> itemKind(ClipboardFilter filter);

// Exact, case-sensitive match of a raw value.
template <>
std::optional<ClipboardFilter> fromRawValue<ClipboardFilter>(QStringView raw);

size_t qHash(ClipboardFilter filter, size_t seed = 0) noexcept;
