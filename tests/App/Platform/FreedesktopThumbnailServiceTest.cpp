// The desktop's thumbnail service, run for real: tumbler, started by the bus of a private
// dbus-run-session with a cache folder of the test's own.

#include "App/Platform/FreedesktopThumbnailService.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

TEST(FreedesktopThumbnailServiceFlavorTest, SmallestThatHoldsElseLargest)
{
    const QStringList all{u"normal"_s, u"large"_s, u"x-large"_s, u"xx-large"_s};
    const QStringList old{u"large"_s, u"normal"_s};
    const struct
    {
        int pixels;
        QStringList offered;
        QString flavor;
    } cases[] = {
        {100, all, u"normal"_s},   {128, all, u"normal"_s},     {129, all, u"large"_s},
        {360, all, u"x-large"_s},  {720, all, u"xx-large"_s},   {4000, all, u"xx-large"_s},
        {360, old, u"large"_s},    {100, old, u"normal"_s},     {360, {}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(FreedesktopThumbnailService::flavorFor(c.pixels, c.offered), c.flavor);
    }
}

// The MIME type of a file with its aliases and parents, as the thumbnail store passes it.
QStringList mimeTypesOf(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return QStringList{type.name()} + type.aliases() + type.parentMimeTypes();
}

class FreedesktopThumbnailServiceTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"dbus-run-session"_s).isEmpty()
            || !QFile::exists(u"/usr/share/dbus-1/services/org.xfce.Tumbler.Thumbnailer1.service"_s))
            GTEST_SKIP() << "needs dbus-run-session and tumbler (scripts/setup installs them)";
        ASSERT_TRUE(root.isValid());
        // The bus lives while its command does: until the test closes the command's input.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CACHE_HOME"_s, root.filePath(u"cache"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
        bus.setProcessEnvironment(environment);
        bus.start(u"dbus-run-session"_s,
                  {u"--"_s, u"sh"_s, u"-c"_s, u"echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"_s});
        ASSERT_TRUE(bus.waitForStarted(10'000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return bus.canReadLine(); }, 20'000));
        address = QString::fromUtf8(bus.readLine().trimmed());
        ASSERT_FALSE(address.isEmpty());
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(u"orbelle-thumbnail-test"_s);
        if (bus.state() == QProcess::NotRunning)
            return;
        bus.closeWriteChannel();   // the command ends, and with it the bus and the service
        if (!bus.waitForFinished(10'000)) {
            bus.kill();
            bus.waitForFinished();
        }
    }

    QString cacheFile(const QString &flavor, const QString &path) const
    {
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        return root.filePath(u"cache/thumbnails/"_s + flavor + u'/'
                             + QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
                             + u".png"_s);
    }

    QTemporaryDir root;
    QProcess bus;
    QString address;
};

TEST_F(FreedesktopThumbnailServiceTest, MakesTheCacheEntriesOfEveryTypeItKnows)
{
    const QString png = root.filePath(u"picture.png"_s);
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    const QString font = root.filePath(u"font.ttf"_s);
    ASSERT_TRUE(QFile::copy(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s, font));
    const QString text = root.filePath(u"notes.txt"_s);
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("plain text, which the service does not picture");
    notes.close();

    FreedesktopThumbnailService service(QDBusConnection::connectToBus(address, u"orbelle-thumbnail-test"_s));
    const struct
    {
        QString path;
        bool made;
    } cases[] = {{png, true}, {font, true}, {text, false}};
    QHash<QString, std::optional<bool>> answers;
    bool answeredAtOnce = false;
    for (const auto &c : cases) {
        service.generate(c.path, mimeTypesOf(c.path), 360, [&answers, path = c.path](bool made) {
            answers[path] = made;
        });
        answeredAtOnce = answeredAtOnce || answers.contains(c.path);
    }
    EXPECT_FALSE(answeredAtOnce);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 60'000));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(answers.value(c.path), std::optional(c.made));
        const QImage entry(cacheFile(u"x-large"_s, c.path));
        EXPECT_EQ(!entry.isNull(), c.made);
        if (!entry.isNull()) {
            EXPECT_EQ(entry.text(u"Thumb::URI"_s), QString::fromLatin1(QUrl::fromLocalFile(c.path).toEncoded()));
            EXPECT_LE(std::max(entry.width(), entry.height()), 512);
        }
    }
}

using FreedesktopThumbnailServiceWithoutBusTest = ApplicationTest;

TEST_F(FreedesktopThumbnailServiceWithoutBusTest, EveryRequestAnswersNo)
{
    FreedesktopThumbnailService service(
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"orbelle-no-bus-test"_s));
    std::optional<bool> answer;
    service.generate(u"/tmp/x.png"_s, {u"image/png"_s}, 128, [&](bool made) { answer = made; });
    EXPECT_FALSE(answer) << "never before generate returns";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5'000));
    EXPECT_EQ(answer, std::optional(false));
    QDBusConnection::disconnectFromBus(u"orbelle-no-bus-test"_s);
}

} // namespace
