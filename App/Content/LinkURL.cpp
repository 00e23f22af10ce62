#include "App/Content/LinkURL.h"

std::optional<LinkURL> LinkURL::parse(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    LinkURL link;
    link.text = text;
    link.path = url.path(QUrl::FullyDecoded);
    qsizetype rest = 0;
    if (const QString scheme = url.scheme(); !scheme.isEmpty()) {
        // QUrl's scheme is used only for its length; the characters come from the text.
        link.scheme = text.left(scheme.size());
        rest = scheme.size() + 1;   // past the colon
    }
    // Without the two slashes, as in "mailto:a@b", there is no authority and the host stays none.
    if (QStringView(text).sliced(rest).startsWith(u"//")) {
        const qsizetype begin = rest + 2;
        qsizetype end = begin;
        while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#')
            ++end;
        QStringView authority = QStringView(text).sliced(begin, end - begin);
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
            authority = authority.sliced(at + 1);
        QStringView host;
        // Brackets are handled first because the colons inside are not a port separator:
        // "[::1]:80" gives "::1".
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            host = close > 0 ? authority.sliced(1, close - 1) : authority.sliced(1);
        } else {
            const qsizetype colon = authority.indexOf(u':');
            host = colon >= 0 ? authority.left(colon) : authority;
        }
        if (!host.isEmpty())
            link.host = QUrl::fromPercentEncoding(host.toUtf8());
    }
    link.url = std::move(url);
    return link;
}
