/*
 * Derives the texts and colours a card shows from a clipboard item. The detail line, footer, link
 * host, email address and swatch reveal nothing of a concealed item's content. The footer tries an
 * email address first, then reuses the detail line or a plain character count. Nothing is cached
 * here, so an accent can change between calls once the icon cache has finished a lookup.
 */
#include "App/Content/ClipboardItemDisplay.h"

#include <QLocale>

#include <algorithm>

#include "App/Content/AppIconCache.h"
#include "App/Content/ColorComponents.h"
#include "App/Content/LinkURL.h"
#include "App/Content/SystemColor.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Support/Text.h"

namespace {

constexpr qsizetype excerptLines = 12;
// Counted in grapheme clusters, so an emoji built from several code points counts as one.
constexpr qsizetype excerptCharacters = 600;
// A grapheme cluster longer than this is no text a card can show; cutting a line here keeps one
// huge line from being copied whole on every redraw.
constexpr qsizetype excerptLineUnits = 64 * 1024;
// Longer texts are not examined for an address at all.
constexpr qsizetype emailTextLimit = 300;

// An item without text counts as 0 characters. The number is grouped as the locale does it, such
// as 1,234 in English.
QString characterCountText(const ClipboardItem &item)
{
    const qsizetype count = item.text() ? Text::graphemeCount(*item.text()) : 0;
    if (count == 1)
        return QStringLiteral("1 character");
    return QLocale().toString(qint64(count)) + u" characters";
}

// Works on the name alone: "/a/b.tar.gz" gives "gz" and "/a/b.pdf/" gives "pdf". A name whose only
// dot comes first, such as ".pdf", has no extension, and neither does one without a dot.
QString pathExtension(const QString &path)
{
    QStringView name(path);
    while (name.endsWith(u'/'))
        name.chop(1);
    if (const qsizetype slash = name.lastIndexOf(u'/'); slash >= 0)
        name = name.sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.sliced(dot + 1).toString();
}

} // namespace

// The custom title wins even for a concealed item, since it is checked first; one that is blank
// after trimming is ignored.
QString visibleTitle(const ClipboardItem &item)
{
    if (item.customTitle()) {
        const QString custom = Text::trimmedWhitespaceAndNewlines(*item.customTitle());
        if (!custom.isEmpty())
            return custom;
    }
    if (item.isConcealed())
        return QStringLiteral("Hidden");
    return item.displayTitle();
}

// Unlike the title and the footer, this ignores a custom title when the item is concealed.
QString detailText(const ClipboardItem &item)
{
    if (item.isConcealed())
        return QStringLiteral("Hidden");
    switch (item.kind()) {
    case ClipboardItemKind::url:
        return linkHost(item).value_or(QStringLiteral("Link"));
    case ClipboardItemKind::color:
        if (!item.text())
            return QStringLiteral("Color");
        // " #ff8800 " is shown as "#FF8800".
        return Text::trimmedWhitespaceAndNewlines(*item.text()).toUpper();
    case ClipboardItemKind::image:
        return item.displayTitle();
    case ClipboardItemKind::file: {
        // A missing path list counts as zero and reads "0 files".
        const qsizetype n = item.filePaths() ? item.filePaths()->size() : 0;
        return n == 1 ? QStringLiteral("1 file") : QString::number(n) + u" files";
    }
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
        break;
    }
    const QString count = characterCountText(item);
    const qsizetype lines = item.lineCount();
    // The line count appears from two lines on; a single line shows its characters only.
    if (lines < 2)
        return count;
    return QString::number(lines) + u" lines · " + count;
}

QString footerText(const ClipboardItem &item, const PageCountLookup &pageCount)
{
    if (item.isConcealed()) {
        if (item.customTitle()) {
            const QString custom = Text::trimmedWhitespaceAndNewlines(*item.customTitle());
            if (!custom.isEmpty())
                return custom;
        }
        return QStringLiteral("Hidden");
    }
    // Comes before the switch because both text and link items can hold an address.
    if (const std::optional<QString> address = emailAddress(item)) {
        // Shows the part after the last at-sign. Empty pieces are skipped, so the list can be
        // empty, and last() must not be called on it then.
        const QStringList pieces = address->split(u'@', Qt::SkipEmptyParts);
        return pieces.isEmpty() ? QStringLiteral("Email") : pieces.last();
    }
    switch (item.kind()) {
    case ClipboardItemKind::url:
    case ClipboardItemKind::color:
    case ClipboardItemKind::image:
        return detailText(item);
    case ClipboardItemKind::file:
        // The lookup may be unset or return none, as it may for a file that is no PDF; both cases
        // end at the plain file count.
        if (pageCount && item.filePaths() && item.filePaths()->size() == 1) {
            if (const std::optional<int> pages = pageCount(item.filePaths()->first())) {
                if (*pages == 1)
                    return QStringLiteral("PDF · 1 page");
                return u"PDF · " + QString::number(*pages) + u" pages";
            }
        }
        return detailText(item);
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
        break;
    }
    return characterCountText(item);
}

// Gives the short name of a link, or none when the text does not parse as one; detailText() then
// falls back to "Link".
std::optional<QString> linkHost(const ClipboardItem &item)
{
    // A concealed item shows nothing of its content, whichever view asks.
    if (!item.text() || item.isConcealed())
        return std::nullopt;
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(*item.text());
    // No URL holds a blank or a control character (the strict parser refuses them): a sentence or
    // a paragraph ends here without being parsed.
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; }))
        return std::nullopt;
    const std::optional<LinkURL> link = LinkURL::parse(trimmed);
    if (!link)
        return std::nullopt;
    // Checked before the host, because a mailto link carries its address in the path and would be
    // turned away below for having no host.
    if (link->scheme == u"mailto")
        return link->path.isEmpty() ? QStringLiteral("Email") : link->path;
    if (!link->host)
        return std::nullopt;
    if (link->host->startsWith(u"www."))
        return link->host->sliced(4);
    return link->host;
}

// The tests run from cheap to costly, and the classifier sees only short, unconcealed text that
// contains an at-sign in some form.
std::optional<QString> emailAddress(const ClipboardItem &item)
{
    if (item.kind() != ClipboardItemKind::text && item.kind() != ClipboardItemKind::url)
        return std::nullopt;
    if (item.isConcealed() || !item.text() || Text::hasMoreGraphemesThan(*item.text(), emailTextLimit))
        return std::nullopt;
    // Every address has an at-sign, written or percent-encoded: most texts end here, cheaply.
    const QString &text = *item.text();
    if (!text.contains(u'@') && !text.contains(u"%40", Qt::CaseInsensitive))
        return std::nullopt;
    return ClipboardContentClassifier::emailAddress(*item.text());
}

bool isPDF(const ClipboardItem &item)
{
    // Judged by the file name, in any letter case; the file itself is not opened.
    return item.kind() == ClipboardItemKind::file && item.filePaths() && item.filePaths()->size() == 1
        && pathExtension(item.filePaths()->first()).toLower() == u"pdf";
}

// Builds the excerpt line by line and stops as soon as enough is collected, so a huge text is not
// walked to its end. Leading blank lines are dropped, but later ones are kept and count toward the
// limit of 12: two blank lines, "a", a blank line and "b" give three lines.
QString cardExcerpt(const QString &text)
{
    QString out;
    qsizetype kept = 0;
    bool started = false;
    Text::forEachLine(text, [&](QStringView line) {
        if (!started) {
            const bool blank = std::all_of(line.begin(), line.end(),
                                           [](QChar c) { return Text::isWhitespace(c.unicode()); });
            // Returning true asks for the next line, and false ends the walk.
            if (blank)
                return true;
            started = true;
        }
        if (kept > 0)
            out.append(u'\n');
        out.append(line.left(excerptLineUnits));
        // Counts lines kept, not the size of the output: a kept blank line adds no characters of
        // its own but must still get its separator.
        ++kept;
        // Enough characters already: the rest would be cut anyway.
        if (out.size() > excerptCharacters && Text::hasMoreGraphemesThan(out, excerptCharacters))
            return false;
        return kept < excerptLines;
    });
    // The loop stops only after passing the limit, so the surplus is cut here, between grapheme
    // clusters.
    return Text::leftGraphemes(out, excerptCharacters);
}

std::optional<QColor> swatchColor(const ClipboardItem &item)
{
    if (item.kind() != ClipboardItemKind::color || item.isConcealed() || !item.text())
        return std::nullopt;
    const auto parsed = ClipboardContentClassifier::parseColor(Text::trimmedWhitespaceAndNewlines(*item.text()));
    if (!parsed)
        return std::nullopt;
    return colorFromRGB({parsed->red, parsed->green, parsed->blue, parsed->alpha});
}

QColor swatchLabelColor(const ClipboardItem &item)
{
    if (item.text()) {
        const auto parsed =
            ClipboardContentClassifier::parseColor(Text::trimmedWhitespaceAndNewlines(*item.text()));
        // Weighs the channels by how bright they look: yellow (1, 1, 0) reaches 0.93 and gets a
        // dark label, blue (0, 0, 1) only 0.07 and a white one. Alpha plays no part, and text that
        // is no colour gets white.
        if (parsed && 0.2126 * parsed->red + 0.7152 * parsed->green + 0.0722 * parsed->blue > 0.6)
            return QColor::fromRgbF(0, 0, 0, 0.85f);
    }
    return QColor(Qt::white);
}

QColor accentColor(const ClipboardItem &item, const std::optional<Pinboard> &board, AppIconCache &icons)
{
    // Returns before the icon cache is asked, so a prompts board starts no icon lookup.
    if (board && board->kind == Pinboard::Kind::prompts)
        return color(board->color);
    return accentColor(item, board, icons.accentColor(item.sourceBundleID()));
}

// Order of choice: a prompts board, the source app's accent, any other board, then the kind. While
// the app's icon is still being looked up there is no accent, so the board or kind colour stands
// in.
QColor accentColor(const ClipboardItem &item, const std::optional<Pinboard> &board,
                   const std::optional<QColor> &appAccent)
{
    if (board && board->kind == Pinboard::Kind::prompts)
        return color(board->color);
    if (appAccent)
        return *appAccent;
    if (board)
        return color(board->color);
    switch (item.kind()) {
    case ClipboardItemKind::code: return systemColor(SystemColor::indigo);
    case ClipboardItemKind::url:
    case ClipboardItemKind::file: return systemColor(SystemColor::blue);
    case ClipboardItemKind::image: return systemColor(SystemColor::teal);
    case ClipboardItemKind::text:
    case ClipboardItemKind::color: break;
    }
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

// Mixes the accent with a dark grey base, then limits the result: brightness ends between 0.26 and
// 0.36 however light or dark the accent is, and saturation at 0.42 or less. An invalid accent
// gives the plain base.
QColor cardBackgroundTint(const QColor &accent)
{
    const RGBComponents base{0.17, 0.17, 0.18, 1};
    if (!accent.isValid())
        return colorFromRGB(base);
    const HSBComponents hsb = hsbComponents(blended(rgbComponents(accent), base, 0.6));
    return colorFromRGB(rgbFromHSB({hsb.hue, std::min(hsb.saturation, 0.42),
                                    std::clamp(hsb.brightness, 0.26, 0.36)}));
}

QColor color(PinboardColor pinboardColor)
{
    // Without a default case, compilers can warn when a new colour is not handled here.
    switch (pinboardColor) {
    case PinboardColor::red: return systemColor(SystemColor::red);
    case PinboardColor::orange: return systemColor(SystemColor::orange);
    case PinboardColor::yellow: return systemColor(SystemColor::yellow);
    case PinboardColor::green: return systemColor(SystemColor::green);
    case PinboardColor::mint: return systemColor(SystemColor::mint);
    case PinboardColor::teal: return systemColor(SystemColor::teal);
    case PinboardColor::blue: return systemColor(SystemColor::blue);
    case PinboardColor::indigo: return systemColor(SystemColor::indigo);
    case PinboardColor::purple: return systemColor(SystemColor::purple);
    case PinboardColor::pink: return systemColor(SystemColor::pink);
    case PinboardColor::gray: return systemColor(SystemColor::gray);
    }
    // Reached only by a value outside the listed colours.
    return systemColor(SystemColor::gray);
}
