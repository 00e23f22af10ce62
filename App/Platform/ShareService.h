#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// What the desktop offers for sending an item elsewhere (the card menu's "Share"). Content is a list
// of URLs (a web link, or files shared together) or a text; a preview title, when set, stands in for
// the text wherever a preview of it would be shown. The layer lists the ways it can share a content
// (none: the menu shows no share entry) and starts one; it never waits for the program it starts.
class ShareService
{
public:
    struct Content
    {
        QList<QUrl> urls;                     // a link, or local files
        std::optional<QString> text;          // when there are no URLs
        std::optional<QString> previewTitle;  // e.g. "Hidden" for a concealed item
        bool concealed = false;               // the item's content is hidden in the island
        friend bool operator==(const Content &, const Content &) = default;
    };

    struct Target
    {
        QString id;       // passed back to share()
        QString title;    // the menu entry's title
        QString symbol;   // a symbol name
        friend bool operator==(const Target &, const Target &) = default;
    };

    virtual ~ShareService() = default;

    // The ways this content can be shared here, in menu order.
    virtual QList<Target> targets(const Content &content) const = 0;
    // Starts sharing with the target; false when it could not be started.
    virtual bool share(const Content &content, const QString &targetID) = 0;
};
