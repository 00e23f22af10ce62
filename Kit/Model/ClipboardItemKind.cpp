/*
 * Turns an item kind into its raw string, display title or symbol name through switches without a
 * default, and turns a raw string back into a kind by trying rawValue on the entries of one shared
 * list. A new kind needs a case in each switch and an entry in that list, or its raw string is not
 * recognised.
 */
#include "Kit/Model/ClipboardItemKind.h"

#include <QHashFunctions>

QString rawValue(ClipboardItemKind kind)
{
    switch (kind) {
    case ClipboardItemKind::text: return QStringLiteral("text");
    case ClipboardItemKind::code: return QStringLiteral("code");
    case ClipboardItemKind::url: return QStringLiteral("url");
    case ClipboardItemKind::color: return QStringLiteral("color");
    case ClipboardItemKind::image: return QStringLiteral("image");
    case ClipboardItemKind::file: return QStringLiteral("file");
    }
    // Reached only by a value outside the enumerators, such as a bad cast from int. That is
    // undefined behaviour in a release build, so the return below is no fallback.
    Q_UNREACHABLE();
    return {};
}

QString title(ClipboardItemKind kind)
{
    switch (kind) {
    case ClipboardItemKind::text: return QStringLiteral("Text");
    case ClipboardItemKind::code: return QStringLiteral("Code");
    // The title differs from the raw value "url" here, so titles cannot be fed to fromRawValue.
    case ClipboardItemKind::url: return QStringLiteral("Link");
    case ClipboardItemKind::color: return QStringLiteral("Color");
    case ClipboardItemKind::image: return QStringLiteral("Image");
    case ClipboardItemKind::file: return QStringLiteral("File");
    }
    Q_UNREACHABLE();
    return {};
}

QString systemImage(ClipboardItemKind kind)
{
    switch (kind) {
    case ClipboardItemKind::text: return QStringLiteral("text.alignleft");
    case ClipboardItemKind::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ClipboardItemKind::url: return QStringLiteral("link");
    case ClipboardItemKind::color: return QStringLiteral("paintpalette.fill");
    case ClipboardItemKind::image: return QStringLiteral("photo");
    case ClipboardItemKind::file: return QStringLiteral("doc");
    }
    Q_UNREACHABLE();
    return {};
}

const QList<ClipboardItemKind> &allClipboardItemKinds()
{
    // Built once, on the first call, so the returned reference stays usable until static
    // destruction.
    static const QList<ClipboardItemKind> kinds = {
        ClipboardItemKind::text, ClipboardItemKind::code,  ClipboardItemKind::url,
        ClipboardItemKind::color, ClipboardItemKind::image, ClipboardItemKind::file,
    };
    return kinds;
}

template <>
std::optional<ClipboardItemKind> fromRawValue<ClipboardItemKind>(QStringView raw)
{
    for (ClipboardItemKind kind : allClipboardItemKinds()) {
        // The match is exact and case-sensitive: "url" is found, "URL" and "Link" give nullopt.
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

// Each case has exactly one raw value, so hashing the case is hashing the raw value.
size_t qHash(ClipboardItemKind kind, size_t seed) noexcept
{
    // The cast selects Qt's overload for int; without it this function would call itself.
    return ::qHash(static_cast<int>(kind), seed);
}
