#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "App/Island/IslandPalette.h"
#include "Kit/Model/Pinboard.h"

class AppIconCache;
class ClipboardItem;

// The short texts and colours every view derives from an item: pure functions of the item (and,
// for the accent, of its board and the app-icon cache). Main thread, like the views that call them;
// they read no files and do no other I/O.

// The one-line title shown for an item everywhere in the interface: its custom title trimmed of
// white space and newlines when that is not empty, else "Hidden" for a concealed item, else its
// display title.
QString visibleTitle(const ClipboardItem &item);

// One line under the title: "Hidden"; a link's host ("Link" without one); a colour's text in
// capitals ("Color" without text); an image's display title; "1 file" / "n files"; for text and
// code the character count ("1 character", "1,234 characters" grouped in the current locale),
// after "n lines · " when the text has two lines or more.
QString detailText(const ClipboardItem &item);

// Page counts of PDF files as far as they are known, without waiting: none while unknown.
using PageCountLookup = std::function<std::optional<int>(const QString &path)>;

// The card's footer: a concealed item's trimmed custom title or "Hidden"; an e-mail address's
// domain; "PDF · n pages" for a single PDF file whose page count `pageCount` knows; the detail text
// for links, colours, images and files; the character count alone for text and code.
QString footerText(const ClipboardItem &item, const PageCountLookup &pageCount = {});

// A link's short label: a mailto URL's address ("Email" when empty), else the host as written
// without a leading "www."; none without text, host or parse, and for a concealed item.
std::optional<QString> linkHost(const ClipboardItem &item);

// The e-mail address a text or link item holds (not concealed, at most 300 characters).
std::optional<QString> emailAddress(const ClipboardItem &item);

// A file item with exactly one path whose extension is "pdf" in any case.
bool isPDF(const ClipboardItem &item);

// The text a card shows: leading blank lines (spaces and tabs only) dropped, then at most 12 lines
// joined with line feeds, then at most 600 characters.
QString cardExcerpt(const QString &text);

// A colour item's colour (not concealed), with the parsed alpha as opacity.
std::optional<QColor> swatchColor(const ClipboardItem &item);
// What reads on the swatch: black at 85 % on light colours, else white.
QColor swatchLabelColor(const ClipboardItem &item);

// The colour an item is painted with. `board` is the item's own board (none when it is in none or
// the board is gone): a prompts board's colour always; else the source app's icon accent; else the
// standard board's colour; else a colour by kind. Asks `icons`, which may start a lookup.
QColor accentColor(const ClipboardItem &item, const std::optional<Pinboard> &board, AppIconCache &icons);
// The same rule with the app's accent given (none: no icon accent).
QColor accentColor(const ClipboardItem &item, const std::optional<Pinboard> &board,
                   const std::optional<QColor> &appAccent);

// The dark, muted card background of an accent: saturation at most 0.42, brightness 0.26...0.36.
QColor cardBackgroundTint(const QColor &accent);

// The display colour of a board colour: the system colour of the same name.
QColor color(PinboardColor pinboardColor);
