#include "App/Platform/NetworkLinkMetadataSource.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Platform/LinkPageParser.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST(LinkPageParserTest, ReadsTheHeadInItsCharset)
{
    const QUrl page(u"https://news.example/a/b.html"_s);
    const struct
    {
        const char *name;
        QByteArray body, contentType;
        std::optional<QString> title;
        QString image, icon;
    } cases[] = {
        {"OpenGraphWins",
         "<html><head><title>Plain</title><meta property=\"og:title\" content=\"Open &amp; Graph\">"
         "<meta property='og:image' content='/img/p.png'><link rel=\"shortcut icon\" href=\"fav.ico\"></head>",
         "text/html", u"Open & Graph"_s, u"https://news.example/img/p.png"_s, u"https://news.example/a/fav.ico"_s},
        {"HeaderCharset", "<title>\xf0\xd2\xc9\xd7\xc5\xd4</title>", "text/html; charset=KOI8-R",
         u"Привет"_s, {}, {}},
        {"MetaCharset", "<meta charset=\"iso-8859-1\"><title>Caf\xe9 &#x2014; ok</title>", "text/html",
         u"Café — ok"_s, {}, {}},
        {"HttpEquiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"><title>\xcc\xe8\xf0</title>",
         "", u"Мир"_s, {}, {}},
        {"NoHeadElement", "<!DOCTYPE html><title>Bare page</title><p>text", "text/html", u"Bare page"_s, {}, {}},
        {"StopsAtTheBody", "<head></head><body><title>Not mine</title><meta property=og:image content=x.png>",
         "text/html", std::nullopt, {}, {}},
        {"TouchIconAndBase",
         "<base href=\"https://cdn.example/s/\"><link rel=icon href=a.ico><link rel=apple-touch-icon href=t.png>"
         "<meta name=twitter:image content=tw.jpg>",
         "text/html", std::nullopt, u"https://cdn.example/s/tw.jpg"_s, u"https://cdn.example/s/t.png"_s},
        {"CommentsAndScripts", "<!-- <title>x</title> --><script>var t='<title>y</title>'</script><title>z</title>",
         "text/html", u"z"_s, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LinkPageParser::Head head = LinkPageParser::parse(c.body, c.contentType, page);
        EXPECT_EQ(head.title, c.title);
        EXPECT_EQ(head.imageURL.toString(), c.image);
        EXPECT_EQ(head.iconURL.toString(), c.icon);
    }
}

// Pages built to make a parser look at the same bytes again and again: each still gives what a
// browser would see (an unfinished tag swallows the rest of the page).
TEST(LinkPageParserTest, HostilePagesGiveWhatABrowserWouldSee)
{
    const QUrl page(u"https://news.example/"_s);
    const QByteArray cap(512 * 1024, 'x');
    const auto fill = [&](QByteArray prefix, QByteArray unit, QByteArray suffix = {}) -> QByteArray {
        QByteArray bytes = prefix;
        while (bytes.size() + unit.size() + suffix.size() <= cap.size())
            bytes += unit;
        return bytes + suffix;
    };
    // A title that holds nothing to decode comes back as it stands.
    const auto inTitle = [&](QByteArray unit) {
        const QByteArray body = fill("<title>", unit, "</title>");
        return std::pair{body, std::optional(QString::fromLatin1(body.mid(7, body.size() - 15)))};
    };
    const auto [ampersands, ampersandTitle] = inTitle("&");
    const auto [unended, unendedTitle] = inTitle("&#1&amp");
    const struct
    {
        const char *name;
        QByteArray body;
        std::optional<QString> title;
        QString image;
    } cases[] = {
        {"UnclosedTags", fill("<title>Kept</title>", "<a b"), u"Kept"_s, {}},
        {"UnclosedTagsThenAHead", fill("<a b", "<a b", "<title>Lost</title>"), std::nullopt, {}},
        {"UnclosedQuotes", fill("<meta property=og:image content=i.png>", "<a b='"), std::nullopt,
         u"https://news.example/i.png"_s},
        {"NotTags", fill("", "< <= <! ", "<title>Found</title>"), u"Found"_s, {}},
        {"AmpersandsInATitle", ampersands, ampersandTitle, {}},
        {"ReferencesWithoutEnd", unended, unendedTitle, {}},
        {"ManyAttributes", fill("<meta ", "a=b ", ">"), std::nullopt, {}},
        {"UnclosedComment", fill("<title>T</title><!--", "<a b"), u"T"_s, {}},
        {"ManyMetaWithoutEnd", fill("", "<meta charset="), std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LinkPageParser::Head head = LinkPageParser::parse(c.body, "text/html", page);
        EXPECT_EQ(head.title, c.title);
        EXPECT_EQ(head.imageURL.toString(), c.image);
    }
    EXPECT_EQ(LinkPageParser::decodeEntities(u"a &amp;&lt &#x41; &#65;&bogus; &"_s), u"a &&lt A A&bogus; &"_s);
}

TEST(NetworkAddressPolicyTest, OnlyPublicUnicastAddresses)
{
    const struct
    {
        QString address;
        bool isPublic;
    } cases[] = {
        {u"8.8.8.8"_s, true},          {u"93.184.216.34"_s, true},    {u"2606:4700::1111"_s, true},
        {u"127.0.0.1"_s, false},       {u"10.2.3.4"_s, false},        {u"172.20.1.1"_s, false},
        {u"192.168.0.10"_s, false},    {u"100.64.0.1"_s, false},      {u"100.127.255.255"_s, false},
        {u"169.254.169.254"_s, false}, {u"0.0.0.0"_s, false},         {u"255.255.255.255"_s, false},
        {u"224.0.0.1"_s, false},       {u"::1"_s, false},             {u"::"_s, false},
        {u"fe80::1"_s, false},         {u"fd00::1"_s, false},         {u"fc00::1"_s, false},
        {u"ff02::1"_s, false},         {u"::ffff:127.0.0.1"_s, false}, {u"::ffff:8.8.8.8"_s, true},
        {u"64:ff9b::a00:1"_s, false},  {u"2002:c0a8:101::1"_s, false}, {u"100.63.0.1"_s, true},
        // Reaching a private network by translation, tunnel or the discard-only block.
        {u"64:ff9b:1::808:808"_s, false}, {u"64:ff9b:1:ffff::1"_s, false}, {u"64:ff9b:2::808:808"_s, false},
        {u"2001:0:4136:e378::1"_s, false}, {u"2001:0:ffff:ffff::1"_s, false}, {u"2001:1::1"_s, true},
        {u"100::1"_s, false},          {u"100::ffff:ffff:ffff:ffff"_s, false}, {u"100:0:0:1::1"_s, true},
        {u"64:ff9b::808:808"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(NetworkLinkMetadataSource::isPublicAddress(QHostAddress(c.address)), c.isPublic);
    }
}

TEST(NetworkAddressPolicyTest, RedirectsNeverLeaveTLS)
{
    const struct
    {
        const char *from, *to;
        bool allowed;
    } cases[] = {
        {"https://a.example/", "https://b.example/x", true},
        {"http://a.example/", "https://a.example/", true},
        {"http://a.example/", "http://b.example/", true},
        {"https://a.example/", "http://a.example/", false},
        {"HTTPS://a.example/", "HTTP://a.example/", false},
        {"https://a.example/", "ftp://a.example/", false},
        {"http://a.example/", "http://user:pw@a.example/", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(NetworkLinkMetadataSource::isAllowedRedirect(QUrl(QString::fromLatin1(c.from)),
                                                               QUrl(QString::fromLatin1(c.to))),
                  c.allowed);
    }
}

// A small HTTP/1.1 server on the loopback address: each path answers a fixed response, or never.
class TestHttpServer : public QObject
{
public:
    TestHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n"))
                        return;
                    const QByteArray path = request->split(' ').value(1);
                    m_paths.append(QString::fromLatin1(path));
                    for (const QByteArray &line : request->split('\n')) {
                        if (line.toLower().startsWith("host:"))
                            m_hosts.append(QString::fromLatin1(line.mid(5).trimmed()));
                    }
                    if (!m_routes.contains(path))
                        return;   // never answers
                    socket->write(m_routes.value(path));
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void route(const QByteArray &path, const QByteArray &contentType, const QByteArray &body)
    {
        m_routes.insert(path, "HTTP/1.1 200 OK\r\nContent-Type: " + contentType
                                  + "\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
    }
    void redirect(const QByteArray &path, const QByteArray &location)
    {
        m_routes.insert(path, "HTTP/1.1 302 Found\r\nLocation: " + location
                                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    QString url(const QString &path) const
    {
        return u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path);
    }
    const QStringList &paths() const { return m_paths; }
    const QStringList &hosts() const { return m_hosts; }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_routes;
    QStringList m_paths;
    QStringList m_hosts;
};

// The real source, allowed to reach the loopback address where the test's server runs.
class LoopbackLinkMetadataSource final : public NetworkLinkMetadataSource
{
public:
    using NetworkLinkMetadataSource::NetworkLinkMetadataSource;

protected:
    bool isAllowedAddress(const QHostAddress &address) const override
    {
        return address == QHostAddress(QHostAddress::LocalHost);
    }
};

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

class NetworkLinkMetadataSourceTest : public ApplicationTest
{
protected:
    // Fetches and waits for the one answer.
    std::optional<LinkMetadata> fetch(NetworkLinkMetadataSource &source, const QString &url)
    {
        bool answered = false;
        std::optional<LinkMetadata> result;
        source.fetch(QUrl(url), [&](std::optional<LinkMetadata> metadata) {
            answered = true;
            result = std::move(metadata);
        });
        EXPECT_FALSE(answered);   // never before fetch returns
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10'000));
        return result;
    }

    NetworkLinkMetadataSource::Limits limits()
    {
        NetworkLinkMetadataSource::Limits l;
        l.timeLimit = 1500ms;
        l.pageBytes = 64 * 1024;
        l.imageBytes = 200 * 1024;
        l.iconBytes = 16 * 1024;
        return l;
    }

    TestHttpServer server;
};

TEST_F(NetworkLinkMetadataSourceTest, ReadsTitleImageAndIcon)
{
    LoopbackLinkMetadataSource source(limits());
    server.route("/page", "text/html; charset=utf-8",
                 "<html><head><meta property=\"og:title\" content=\"Hello\"><meta property=\"og:image\" "
                 "content=\"/pic.png\"><link rel=\"icon\" href=\"/icon.png\"></head><body>x</body></html>");
    server.route("/pic.png", "image/png", png({300, 200}));
    server.route("/icon.png", "image/png", png({16, 16}));
    const std::optional<LinkMetadata> metadata = fetch(source, server.url(u"/page"_s));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title, u"Hello"_s);
    EXPECT_EQ(QImage::fromData(metadata->imageData).size(), QSize(300, 200));
    EXPECT_EQ(QImage::fromData(metadata->iconData).size(), QSize(16, 16));
}

TEST_F(NetworkLinkMetadataSourceTest, PagesInOtherCharsetsWithoutHeadsAndAfterRedirects)
{
    LoopbackLinkMetadataSource source(limits());
    server.route("/latin", "text/html; charset=ISO-8859-1", "<head><title>Caf\xe9</title></head>");
    server.route("/bare", "text/html", "<title>No head here</title><p>body text");
    server.redirect("/old", "/new");
    server.route("/new", "text/html", "<title>Moved</title>");
    server.route("/favicon.ico", "image/png", png({8, 8}));
    const struct
    {
        QString path;
        QString title;
    } cases[] = {{u"/latin"_s, u"Café"_s}, {u"/bare"_s, u"No head here"_s}, {u"/old"_s, u"Moved"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<LinkMetadata> metadata = fetch(source, server.url(c.path));
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->title, c.title);
        EXPECT_FALSE(metadata->iconData.isEmpty());   // the site's /favicon.ico
    }
}

TEST_F(NetworkLinkMetadataSourceTest, ReadsAreCapped)
{
    LoopbackLinkMetadataSource source(limits());
    // A head that never ends: the page is cut at its limit and read as far as it goes.
    server.route("/huge", "text/html", "<head><title>Big</title>" + QByteArray(4 * 1024 * 1024, ' '));
    // An image over its limit is dropped, not cut.
    server.route("/big-image", "text/html", "<title>I</title><meta property=og:image content=/big.png>");
    server.route("/big.png", "image/png", QByteArray(300 * 1024, 'x'));
    server.route("/favicon.ico", "image/png", png({8, 8}));
    QElapsedTimer timer;
    timer.start();
    const std::optional<LinkMetadata> huge = fetch(source, server.url(u"/huge"_s));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->title, u"Big"_s);
    const std::optional<LinkMetadata> bigImage = fetch(source, server.url(u"/big-image"_s));
    ASSERT_TRUE(bigImage);
    EXPECT_TRUE(bigImage->imageData.isEmpty());
    EXPECT_LT(timer.elapsed(), 1400);   // neither waited for the time limit
}

TEST_F(NetworkLinkMetadataSourceTest, AServerThatNeverAnswersEndsAtTheTimeLimit)
{
    LoopbackLinkMetadataSource source(limits());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(fetch(source, server.url(u"/silent"_s)));
    EXPECT_GE(timer.elapsed(), 1400);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(NetworkLinkMetadataSourceTest, ConnectsToTheCheckedAddressUnderTheSitesName)
{
    server.route("/page", "text/html", "<title>By name</title>");
    LoopbackLinkMetadataSource source(limits());
    const std::optional<LinkMetadata> page = fetch(source, u"http://localhost:%1/page"_s.arg(server.port()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title, u"By name"_s);
    // The page and the icon were asked for under the name, though the connection went to the address.
    ASSERT_FALSE(server.hosts().isEmpty());
    for (const QString &host : server.hosts())
        EXPECT_EQ(host, u"localhost:%1"_s.arg(server.port()));
}

TEST_F(NetworkLinkMetadataSourceTest, RefusedAddressesAndURLsAreNeverRequested)
{
    server.route("/page", "text/html", "<title>T</title>");
    server.redirect("/to-inside", "http://169.254.169.254/latest/meta-data/");
    server.redirect("/to-ftp", "ftp://example.com/");
    {
        // The app's own policy: the loopback address is refused before anything is sent.
        NetworkLinkMetadataSource source(limits());
        EXPECT_FALSE(fetch(source, server.url(u"/page"_s)));
    }
    LoopbackLinkMetadataSource source(limits());
    EXPECT_FALSE(fetch(source, u"http://user:secret@127.0.0.1:%1/page"_s.arg(QUrl(server.url({})).port())));
    EXPECT_FALSE(fetch(source, server.url(u"/page"_s).replace(u"http:"_s, u"ftp:"_s)));
    EXPECT_TRUE(server.paths().isEmpty());
    // A redirect inside the network or to another scheme is not followed.
    EXPECT_FALSE(fetch(source, server.url(u"/to-inside"_s)));
    EXPECT_FALSE(fetch(source, server.url(u"/to-ftp"_s)));
    EXPECT_EQ(server.paths(), (QStringList{u"/to-inside"_s, u"/to-ftp"_s}));
}

} // namespace
