#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

#include "Kit/Model/ClipboardItem.h"

class QWidget;
class ClipboardHistoryStore;
class FileThumbnailStore;
class LinkPreviewStore;
class PreviewImageLoader;
class AppSettings;
class Workspace;

// The views that fill the preview's content area, one per form an item takes, and the pure rules
// behind their texts. Every string that comes from an item is shown as plain text. None of them
// starts a fetch: they show what the stores hold, and the panel redraws when more arrives.
namespace ClipboardPreviewContent {

// The lines beside a colour swatch: the text in capitals, then "RGB r, g, b" and "Alpha n%" when
// the text parses (alpha only below 1). Components are truncated, not rounded.
struct ColorLines
{
    QString title;
    std::optional<QString> rgb;
    std::optional<QString> alpha;
    friend bool operator==(const ColorLines &, const ColorLines &) = default;
};
ColorLines colorLines(const ClipboardItem &item);

// The folder of a path, as shown under a file's name ("/" for a file in the root folder).
QString folderLine(const QString &path);
// A file's name: the last component of its path.
QString fileNameLine(const QString &path);

// The link card's lines: the small line beside the icon (the host, or "Link"), the title (the
// page's title when fetched, even an empty one, else that same fallback) and the link itself.
struct LinkLines
{
    QString host;
    QString title;
    QString link;
    friend bool operator==(const LinkLines &, const LinkLines &) = default;
};
LinkLines linkLines(const ClipboardItem &item, const std::optional<QString> &previewTitle);

// The "mailto:" URL of an address, unencoded as the address is written; none when it does not
// parse.
std::optional<QUrl> mailtoURL(const QString &address);

// The fonts of the text views: revealed text 13 pt monospaced; code 12 pt monospaced; text 13 pt.
QFont revealedTextFont();
QFont textFont(ClipboardItemKind kind);
// Extra space between lines of text and code (not of a revealed text).
constexpr qreal textLineSpacing = 3;

struct Stores
{
    ClipboardHistoryStore *store = nullptr;
    LinkPreviewStore *links = nullptr;
    FileThumbnailStore *files = nullptr;
    PreviewImageLoader *images = nullptr;
    Workspace *workspace = nullptr;
    const AppSettings *settings = nullptr;
};

// The views. Each is a new widget for `parent` that shows `item` and redraws itself when a store
// it reads publishes something new.
QWidget *makeTextView(const QString &text, const QFont &font, qreal lineSpacing, QWidget *parent);
QWidget *makeEmailCard(const QString &address, const Stores &stores, QWidget *parent);
QWidget *makePDFView(const QString &path, QWidget *parent);
QWidget *makeFileThumbnail(const QString &path, const Stores &stores, QWidget *parent);
QWidget *makeLinkCard(const ClipboardItem &item, const Stores &stores, QWidget *parent);
QWidget *makeColorView(const ClipboardItem &item, QWidget *parent);
QWidget *makeImageView(const ClipboardItem &item, const Stores &stores, QWidget *parent);
QWidget *makeFileList(const QStringList &paths, QWidget *parent);

} // namespace ClipboardPreviewContent
