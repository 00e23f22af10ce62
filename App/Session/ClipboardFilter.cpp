/*
 * Maps each kind filter to its raw text, menu title, symbol name and the item kind it lets
 * through. The mappings are switches without a default, so a compiler that checks enum switches
 * can point at a case that was forgotten. Reading raw text back depends on the list of all filters
 * instead, which has to be extended by hand when a case is added.
 */
#include "App/Session/ClipboardFilter.h"

#include <QHashFunctions>

QString rawValue(ClipboardFilter filter)
{
    // The raw text differs from the title for some cases (url is shown as "Links"), so the two
    // must not be swapped when text is read back.
    switch (filter) {
    case ClipboardFilter::all: return QStringLiteral("all");
    case ClipboardFilter::text: return QStringLiteral("text");
    case ClipboardFilter::code: return QStringLiteral("code");
    case ClipboardFilter::url: return QStringLiteral("url");
    case ClipboardFilter::image: return QStringLiteral("image");
    case ClipboardFilter::color: return QStringLiteral("color");
    case ClipboardFilter::file: return QStringLiteral("file");
    }
    Q_UNREACHABLE();
    return {};
}

QString title(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::all: return QStringLiteral("All Types");
    case ClipboardFilter::text: return QStringLiteral("Text");
    case ClipboardFilter::code: return QStringLiteral("Code");
    case ClipboardFilter::url: return QStringLiteral("Links");
    case ClipboardFilter::image: return QStringLiteral("Images");
    case ClipboardFilter::color: return QStringLiteral("Colors");
    case ClipboardFilter::file: return QStringLiteral("Files");
    }
    Q_UNREACHABLE();
    return {};
}

QString systemImage(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::all: return QStringLiteral("square.grid.2x2");
    case ClipboardFilter::text: return QStringLiteral("text.alignleft");
    case ClipboardFilter::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ClipboardFilter::url: return QStringLiteral("link");
    case ClipboardFilter::image: return QStringLiteral("photo");
    case ClipboardFilter::color: return QStringLiteral("paintpalette.fill");
    case ClipboardFilter::file: return QStringLiteral("doc");
    }
    Q_UNREACHABLE();
    return {};
}

const QList<ClipboardFilter> &allClipboardFilters()
{
    // The order here is the order callers see when they walk the list; it repeats the declaration
    // order of the enum.
    static const QList<ClipboardFilter> filters = {
        ClipboardFilter::all,   ClipboardFilter::text,  ClipboardFilter::code, ClipboardFilter::url,
        ClipboardFilter::image, ClipboardFilter::color, ClipboardFilter::file,
    };
    return filters;
}

std::optional<ClipboardItemKind> itemKind(ClipboardFilter filter)
{
    switch (filter) {
    // None means no restriction, not a failure: a caller must test for it before comparing kinds.
    case ClipboardFilter::all: return std::nullopt;
    case ClipboardFilter::text: return ClipboardItemKind::text;
    case ClipboardFilter::code: return ClipboardItemKind::code;
    case ClipboardFilter::url: return ClipboardItemKind::url;
    case ClipboardFilter::image: return ClipboardItemKind::image;
    case ClipboardFilter::color: return ClipboardItemKind::color;
    case ClipboardFilter::file: return ClipboardItemKind::file;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

template <>
std::optional<ClipboardFilter> fromRawValue<ClipboardFilter>(QStringView raw)
{
    for (ClipboardFilter filter : allClipboardFilters()) {
        // Unknown text, also the empty string, matches no case and falls through to none.
        if (raw == rawValue(filter))
            return filter;
    }
    return std::nullopt;
}

// Each case has exactly one raw value, so hashing the case is hashing the raw value.
size_t qHash(ClipboardFilter filter, size_t seed) noexcept
{
    // Without the cast this call would choose this same function and recurse.
    return ::qHash(static_cast<int>(filter), seed);
}
