#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A URL as its text writes it. Whether a text is a URL is QUrl's strict parser's answer; the
// scheme and host are taken from the text itself, since QUrl lower-cases both and the labels and
// keys built from them keep the case the user copied.
struct LinkURL
{
    QUrl url;                     // the parsed URL
    QString text;                 // the text that parsed: the URL's absolute string
    QString scheme;               // as written; empty for a relative reference
    std::optional<QString> host;  // as written, without user info, port or brackets; none when empty
    QString path;                 // percent-decoded

    // None when the text is empty or QUrl rejects it.
    static std::optional<LinkURL> parse(const QString &text);
};
