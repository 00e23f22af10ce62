// The update service client: the reply read as a table of cases, and the request, failover order
// and answering-host preference against HTTPS services on the loopback address.

#include "App/Updates/UpdateServiceClient.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Platform/TlsStartup.h"
#include "App/Platform/UserDefaults.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using Failure = UpdateServiceClient::Failure;

namespace {

// A row with a failure is finished once that failure is compared, so its other expectations may
// stay empty. A row without one must be read as a release.
struct ReplyCase
{
    const char *name;
    int status;
    QByteArray body;
    // Unset means the reply must be read. The failures are told apart by how far the reading gets:
    // a bad status is serverError, a body of HTML or a bare number is unreachable, and JSON that
    // is an array or lacks usable members is unexpectedReply.
    std::optional<Failure> failure;
    QString version;
    QString download;    // empty: none
    // Left empty, this switches off the comparison of both name and size, so a row that cares
    // about the size has to give the name as well.
    QString downloadName = {};
    // Unset is also the expected result for a size that is given but unusable, such as "big" or
    // -1; the download itself is still offered then.
    std::optional<qint64> downloadSize = std::nullopt;
};

class ReadReplyTest : public ::testing::TestWithParam<ReplyCase>
{
};

// A bare key and value without braces or commas, so that each row can splice it between its tag
// and its assets.
const QByteArray page = R"("html_url":"https://orbelle.example/releases/2")";

TEST_P(ReadReplyTest, ReadsTheRelease)
{
    const ReplyCase &c = GetParam();
    const auto read = UpdateServiceClient::readReply({c.body, c.status});
    if (c.failure) {
        // The assertion has to stop the test here, because an error can be asked only of a reply
        // that failed.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), *c.failure);
        return;
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(read->latestVersion, c.version);
    EXPECT_EQ(read->releaseURL, QUrl(u"https://orbelle.example/releases/2"_s));
    // An absent download is folded into an empty address, so an empty expectation proves that none
    // was offered.
    EXPECT_EQ(read->downloadURL.value_or(QUrl()).toString(), c.download);
    if (!c.downloadName.isEmpty()) {
        EXPECT_EQ(read->downloadName, c.downloadName);
        EXPECT_EQ(read->downloadSize, c.downloadSize);
    }
}

// Status500 carries a body that would read well, which shows that the status is judged first. One
// lower-case v is dropped from the tag: "vv1.2.0" becomes "v1.2.0", while "V1.2.0" stays whole.
// The first asset named *.tar.zst decides, even without an address, so FirstArchiveDecides expects
// no download although a later archive has one. Trouble in the assets costs only the download:
// with a 7 in the list, or an object in its place, the release is still read.
INSTANTIATE_TEST_SUITE_P(Replies, ReadReplyTest, ::testing::Values(
    ReplyCase{"Plain", 200, R"({"tag_name":"1.2.0",)" + page + "}", {}, u"1.2.0"_s, {}},
    ReplyCase{"Status500", 500, R"({"tag_name":"1.2.0",)" + page + "}", Failure::serverError, {}, {}},
    ReplyCase{"Status404", 404, {}, Failure::serverError, {}, {}},
    ReplyCase{"HtmlBody", 200, "<html><body>portal</body></html>", Failure::unreachable, {}, {}},
    ReplyCase{"ScalarTopLevel", 200, "42", Failure::unreachable, {}, {}},
    ReplyCase{"ArrayTopLevel", 200, "[1,2]", Failure::unexpectedReply, {}, {}},
    ReplyCase{"NumericTag", 200, R"({"tag_name":120,)" + page + "}", Failure::unexpectedReply, {}, {}},
    ReplyCase{"NoPage", 200, R"({"tag_name":"1.2"})", Failure::unexpectedReply, {}, {}},
    ReplyCase{"PageNotAUrl", 200, R"({"tag_name":"1.2","html_url":"http://exa mple/%zz"})",
              Failure::unexpectedReply, {}, {}},
    ReplyCase{"PlainHttpPage", 200, R"({"tag_name":"1.2","html_url":"http://orbelle.example/r"})",
              Failure::unexpectedReply, {}, {}},
    ReplyCase{"LeadingV", 200, R"({"tag_name":"v1.2.0",)" + page + "}", {}, u"1.2.0"_s, {}},
    ReplyCase{"TwoLeadingV", 200, R"({"tag_name":"vv1.2.0",)" + page + "}", {}, u"v1.2.0"_s, {}},
    ReplyCase{"UpperV", 200, R"({"tag_name":"V1.2.0",)" + page + "}", {}, u"V1.2.0"_s, {}},
    ReplyCase{"ArchiveAfterNotes", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"notes.txt","browser_download_url":"https://dl.example/notes.txt"},
        {"name":"Orbelle.tar.zst","browser_download_url":"https://dl.example/Orbelle.tar.zst"}]})",
              {}, u"2"_s, u"https://dl.example/Orbelle.tar.zst"_s},
    ReplyCase{"FirstArchiveDecides", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"Orbelle.tar.zst"},
        {"name":"Other.tar.zst","browser_download_url":"https://dl.example/Other.tar.zst"}]})",
              {}, u"2"_s, {}},
    ReplyCase{"CaseOfSuffix", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"Orbelle.TAR.ZST","browser_download_url":"https://dl.example/Orbelle.TAR.ZST"}]})",
              {}, u"2"_s, {}},
    ReplyCase{"PlainHttpArchive", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"Orbelle.tar.zst","browser_download_url":"http://dl.example/Orbelle.tar.zst"}]})",
              {}, u"2"_s, {}},
    ReplyCase{"AssetNotAnObject", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[7,
        {"name":"Orbelle.tar.zst","browser_download_url":"https://dl.example/Orbelle.tar.zst"}]})",
              {}, u"2"_s, {}},
    ReplyCase{"AssetsNotAnArray", 200, R"({"tag_name":"2",)" + page + R"(,"assets":{}})", {}, u"2"_s, {}},
    ReplyCase{"SizedArchive", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"Orbelle-2.tar.zst","size":123456,"browser_download_url":"https://dl.example/Orbelle-2.tar.zst"}]})",
              {}, u"2"_s, u"https://dl.example/Orbelle-2.tar.zst"_s, u"Orbelle-2.tar.zst"_s, 123456},
    ReplyCase{"SizeNotANumber", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"Orbelle-2.tar.zst","size":"big","browser_download_url":"https://dl.example/Orbelle-2.tar.zst"}]})",
              {}, u"2"_s, u"https://dl.example/Orbelle-2.tar.zst"_s, u"Orbelle-2.tar.zst"_s, std::nullopt},
    ReplyCase{"NegativeSize", 200, R"({"tag_name":"2",)" + page + R"(,"assets":[
        {"name":"Orbelle-2.tar.zst","size":-1,"browser_download_url":"https://dl.example/Orbelle-2.tar.zst"}]})",
              {}, u"2"_s, u"https://dl.example/Orbelle-2.tar.zst"_s, u"Orbelle-2.tar.zst"_s, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateServiceClientTest, UserAgentAndRequestAddress)
{
    EXPECT_EQ(UpdateServiceClient::userAgent(u"1.4.2"_s), u"Orbelle/1.4.2 (Linux)"_s);
    // An empty version is sent as 0, so the header keeps its form of name, slash and version.
    EXPECT_EQ(UpdateServiceClient::userAgent(QString()), u"Orbelle/0 (Linux)"_s);
    EXPECT_EQ(UpdateServiceClient::requestURL(QUrl(u"https://u.example"_s)),
              QUrl(u"https://u.example/v1/updates/latest"_s));
    // A base path is kept and joined by exactly one slash, whether or not it ends in one; plain
    // URL resolution would drop the last segment of "/api".
    EXPECT_EQ(UpdateServiceClient::requestURL(QUrl(u"https://u.example/api/"_s)),
              QUrl(u"https://u.example/api/v1/updates/latest"_s));
    EXPECT_EQ(UpdateServiceClient::requestURL(QUrl(u"https://u.example/api"_s)),
              QUrl(u"https://u.example/api/v1/updates/latest"_s));
}

// Two services, each a primary or fallback host; a closed port stands for a host that is down.
class UpdateServiceFailoverTest : public ApplicationTest
{
protected:
    // A skip in SetUp keeps the test body from running. The two hosts answer the same path with
    // different tags, 1.0 for the primary and 2.0 for the fallback, so the version read tells
    // which of them answered.
    void SetUp() override
    {
        if (!primary.isValid() || !fallback.isValid())
            GTEST_SKIP() << "no loopback HTTPS service (openssl missing?)";
        primary.serve("/v1/updates/latest", R"({"tag_name":"1.0","html_url":"https://p.example/r"})");
        fallback.serve("/v1/updates/latest", R"({"tag_name":"2.0","html_url":"https://f.example/r"})");
    }

    // Turns the client's callback into a return value. The wait runs the event loop, without which
    // no reply could arrive, and gives up after 400 rounds of 25 ms, about ten seconds.
    UpdateServiceClient::FetchResult fetch(UpdateServiceClient &client)
    {
        std::optional<UpdateServiceClient::FetchResult> result;
        client.fetch([&result](UpdateServiceClient::FetchResult r) { result.emplace(std::move(r)); });
        for (int i = 0; i < 400 && !result; ++i)
            QTest::qWait(25);
        EXPECT_TRUE(result.has_value());
        // A fetch that did not end has already failed the test above; the made-up failure only
        // gives the caller something to carry on with.
        return result ? *result : UpdateServiceClient::FetchResult::failure(Failure::unreachable);
    }

    // A failed fetch and an unreadable reply both give an empty string, so one comparison with the
    // expected version covers both steps.
    static QString versionOf(const UpdateServiceClient::FetchResult &result)
    {
        const auto read = result ? UpdateServiceClient::readReply(*result)
                                 : UpdateServiceClient::ReadResult::failure(result.error());
        return read ? read->latestVersion : QString();
    }

    // The client writes its host preference through the settings over these defaults, and the
    // tests set or read the same key directly.
    UserDefaults defaults;
    LoopbackHttpsServer primary;
    LoopbackHttpsServer fallback;
};

QUrl closedPort()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // With no port given, the system picks a free one.
    probe.listen(QHostAddress::LocalHost);
    // Has to be read before the close, since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(u"https://127.0.0.1:%1"_s.arg(port));
}

}

TEST_F(UpdateServiceFailoverTest, SendsTheRequestAndKeepsThePrimary)
{
    // The members are the primary host, the fallback host, the app's version, the public key and
    // the accepted certificates. Only the primary's certificates are passed, yet the fallback must
    // be accepted under them too in the tests that reach it.
    UpdateServiceClient client(UpdateConfiguration{primary.baseURL(), fallback.baseURL(), u"1.4.2"_s, {},
                                                   primary.certificates()},
                               AppSettings::of(defaults));
    const auto result = fetch(client);
    EXPECT_EQ(versionOf(result), u"1.0"_s);
    // Checked with an assertion because the next line indexes the list; exactly one request also
    // rules out a silent retry.
    ASSERT_EQ(primary.requestedPaths.size(), 1);
    EXPECT_EQ(primary.requestedPaths[0], "/v1/updates/latest");
    EXPECT_EQ(primary.userAgents.value(0), "Orbelle/1.4.2 (Linux)");
    EXPECT_EQ(primary.accepts.value(0), "application/json");
    EXPECT_TRUE(fallback.requestedPaths.isEmpty());
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).updatePreferFallbackHost.key()), false);
}

TEST_F(UpdateServiceFailoverTest, TimeOutMovesToTheFallbackWhichIsThenAskedFirst)
{
    // The primary takes the request and leaves it open, so only the client's own time-out can end
    // it. A closed port would fail at once and test something else.
    primary.setHandler([](const QByteArray &) { return LoopbackHttpsServer::Response{.hang = true}; });
    UpdateServiceClient client(UpdateConfiguration{primary.baseURL(), fallback.baseURL(), u"1"_s, {},
                                                   primary.certificates()},
                               AppSettings::of(defaults));
    // Far below the ten seconds that the helper waits, so the fallback's answer arrives well in
    // time.
    client.setTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(versionOf(fetch(client)), u"2.0"_s);
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).updatePreferFallbackHost.key()), true);
    // The list is the order of asking; the answer from the fallback has turned it round.
    EXPECT_EQ(client.apiBaseURLs(), (QList<QUrl>{fallback.baseURL(), primary.baseURL()}));

    // The next check asks the fallback first; the primary is not asked again.
    primary.requestedPaths.clear();
    EXPECT_EQ(versionOf(fetch(client)), u"2.0"_s);
    EXPECT_TRUE(primary.requestedPaths.isEmpty());
}

// A status of 500 is still an answer: the fetch itself succeeds, readReply makes it a serverError,
// and no other host is tried. The preference is set beforehand so that the fallback is the host
// asked first.
TEST_F(UpdateServiceFailoverTest, ErrorStatusEndsTheFetchAtThatHost)
{
    defaults.setBoolean(AppSettings::of(defaults).updatePreferFallbackHost.key(), true);
    fallback.serve("/v1/updates/latest", "oops", 500);
    UpdateServiceClient client(UpdateConfiguration{primary.baseURL(), fallback.baseURL(), u"1"_s, {},
                                                   primary.certificates()},
                               AppSettings::of(defaults));
    const auto result = fetch(client);
    ASSERT_TRUE(result);
    EXPECT_EQ(UpdateServiceClient::readReply(*result).error(), Failure::serverError);
    EXPECT_TRUE(primary.requestedPaths.isEmpty());
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).updatePreferFallbackHost.key()), true);
}

TEST_F(UpdateServiceFailoverTest, BothDownIsUnreachableAndKeepsThePreference)
{
    UpdateServiceClient client(UpdateConfiguration{closedPort(), closedPort(), u"1"_s, {}, primary.certificates()},
                               AppSettings::of(defaults));
    const auto result = fetch(client);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Failure::unreachable);
    // Asks whether the key exists, not what it holds, because a run that reaches no host must
    // write neither true nor false.
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).updatePreferFallbackHost.key()));
}

TEST_F(UpdateServiceFailoverTest, UntrustedCertificateCountsAsNotReached)
{
    // Trusting nothing but the system's: the throw-away certificate is refused, the fallback is
    // asked, and refused the same way.
    UpdateServiceClient client(UpdateConfiguration{primary.baseURL(), fallback.baseURL(), u"1"_s, {}, {}},
                               AppSettings::of(defaults));
    const auto result = fetch(client);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Failure::unreachable);
    // The handshake is refused before any HTTP request is sent, so the service has no path to
    // record.
    EXPECT_TRUE(primary.requestedPaths.isEmpty());
}

TEST_F(UpdateServiceFailoverTest, CancelOnTheFirstHostAsksNoOther)
{
    primary.setHandler([](const QByteArray &) { return LoopbackHttpsServer::Response{.hang = true}; });
    UpdateServiceClient client(UpdateConfiguration{primary.baseURL(), fallback.baseURL(), u"1"_s, {},
                                                   primary.certificates()},
                               AppSettings::of(defaults));
    std::optional<UpdateServiceClient::FetchResult> result;
    client.fetch([&result](UpdateServiceClient::FetchResult r) { result.emplace(std::move(r)); });
    // Waits up to two seconds until the primary has seen the request. Cancelling sooner would end
    // a fetch that had not yet reached a host.
    for (int i = 0; i < 200 && primary.requestedPaths.isEmpty(); ++i)
        QTest::qWait(10);
    client.cancel();
    // No event loop runs between the cancel and this check, so the callback must be called inside
    // cancel() itself.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error(), Failure::unreachable);
    // Gives a mistaken move to the fallback the time to show up as a request there.
    QTest::qWait(100);
    EXPECT_TRUE(fallback.requestedPaths.isEmpty());
}

namespace {

// Holds no loopback services, since the fetches are ended before anything is sent and closed ports
// will do as addresses.
class UpdateServiceClientStartTest : public ApplicationTest
{
};

}

// The first fetch of a run waits for the TLS backend to load on a worker. A fetch replaced or
// cancelled in that time ends once, with nothing sent for it when the backend is in.
TEST_F(UpdateServiceClientStartTest, FetchesEndedWhileTlsLoadsEndOnce)
{
    // Readiness belongs to the whole process, so this test exercises the waiting only when nothing
    // before it has loaded the backend.
    if (TlsStartup::isReady())
        GTEST_SKIP() << "an earlier test of this process loaded the TLS backend";
    UserDefaults defaults;
    UpdateServiceClient client(UpdateConfiguration{closedPort(), closedPort(), u"1"_s, {}, {}},
                               AppSettings::of(defaults));
    QList<Failure> first;
    QList<Failure> second;
    client.fetch([&first](UpdateServiceClient::FetchResult r) { first << r.error(); });
    // Starting a second fetch replaces the first, which must end then; the cancel after it ends
    // the second.
    client.fetch([&second](UpdateServiceClient::FetchResult r) { second << r.error(); });
    client.cancel();
    // Checked before any event loop runs, so both callbacks must have been called directly by
    // fetch and cancel.
    EXPECT_EQ(first, QList<Failure>{Failure::unreachable});
    EXPECT_EQ(second, QList<Failure>{Failure::unreachable});

    for (int i = 0; i < 400 && !TlsStartup::isReady(); ++i)
        QTest::qWait(25);
    // Leaves time after the backend is in for a start still queued for either fetch to show itself
    // as a second callback.
    QTest::qWait(200);
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}
