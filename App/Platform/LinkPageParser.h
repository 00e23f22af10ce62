#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What the head of an HTML page names: its title, preview image and site icon. Pure; any thread.
namespace LinkPageParser {

struct Head
{
    std::optional<QString> title;   // og:title, else twitter:title, else <title>; entities decoded
    QUrl imageURL;                  // og:image (or its :secure_url / :url), else twitter:image
    QUrl iconURL;                   // apple-touch-icon, else icon / shortcut icon
};

// The charset the bytes declare: the Content-Type header's, else a byte order mark's, else a
// <meta charset> or http-equiv Content-Type in the page; empty when none.
QByteArray declaredCharset(const QByteArray &bytes, const QByteArray &contentType);

// The bytes as text in `charset` (any name ICU knows; UTF-8 when empty or unknown). Malformed
// sequences become U+FFFD.
QString decode(const QByteArray &bytes, const QByteArray &charset);

// Reads tags up to the end of the head (or the start of the body); a page without a head element
// is read the same way. Relative URLs are resolved against `pageURL` (and a <base href>).
Head parse(const QByteArray &bytes, const QByteArray &contentType, const QUrl &pageURL);

// Decodes character references (&amp;, &#233;, &#xE9;, the common named ones).
QString decodeEntities(QStringView text);

} // namespace LinkPageParser
