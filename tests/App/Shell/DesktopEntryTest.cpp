#include "App/Shell/DesktopEntry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdlib>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "App/Island/AppStyle.h"
#include "App/Shell/AppIcon.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

QString read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(DesktopEntryTest, ExecQuotesThePath)
{
    EXPECT_EQ(DesktopEntry::quotedExec(u"/usr/bin/orbelle"_s), u"\"/usr/bin/orbelle\""_s);
    // Blanks stay inside the quotes; ", `, $ and \ are escaped (the backslash twice over, once
    // for the quoting and once for the entry's string type); % is doubled.
    EXPECT_EQ(DesktopEntry::quotedExec(u"/home/a b/$x/`c`/\"q\"/100%/back\\slash"_s),
              u"\"/home/a b/\\\\$x/\\\\`c\\\\`/\\\\\"q\\\\\"/100%%/back\\\\\\\\slash\""_s);
    const QString entry = DesktopEntry::contents(u"/opt/orbelle"_s);
    EXPECT_TRUE(entry.contains(u"\nExec=\"/opt/orbelle\" %u\n"_s));
    EXPECT_TRUE(entry.contains(u"\nMimeType=x-scheme-handler/orbelle;\n"_s));
    EXPECT_TRUE(entry.startsWith(u"[Desktop Entry]\n"_s));
}

TEST(DesktopEntryTest, OffersTheTwoShortcutsAsActions)
{
    const QString entry = DesktopEntry::contents(u"/opt/my orbelle"_s);
    EXPECT_TRUE(entry.contains(u"\nActions=save-clipboard;copy-clip;\n"_s));
    EXPECT_TRUE(entry.contains(u"\n[Desktop Action save-clipboard]\nName=Save Clipboard\n"_s));
    EXPECT_TRUE(entry.contains(u"\nExec=\"/opt/my orbelle\" save-clipboard\n"_s));
    EXPECT_TRUE(entry.contains(u"\n[Desktop Action copy-clip]\nName=Copy Clip\n"_s));
    EXPECT_TRUE(entry.contains(u"\nExec=\"/opt/my orbelle\" copy\n"_s));
    // The spoken phrases, for launchers that search by keyword.
    EXPECT_TRUE(entry.contains(
        u"\nKeywords=Save clipboard to Orbelle;Save to Orbelle;Copy a clip from Orbelle;Copy from Orbelle;\n"_s));
    // Keys of the main entry come before the first action group.
    EXPECT_LT(entry.indexOf(u"\nMimeType="_s), entry.indexOf(u"\n[Desktop Action"_s));
}

TEST(DesktopEntryTest, DefaultHandlerIsAddedOnlyWhenNoneIsChosen)
{
    struct Case
    {
        const char *name;
        QByteArray before;
        std::optional<QByteArray> after;
    };
    const QByteArray line = "x-scheme-handler/orbelle=orbelle.desktop";
    const Case cases[] = {
        {"NoFile", QByteArray(), "[Default Applications]\n" + line + "\n"},
        {"OtherGroupOnly", "[Added Associations]\ntext/plain=a.desktop\n",
         "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n" + line + "\n"},
        {"GroupBeforeAnother",
         "[Default Applications]\ntext/html=b.desktop\n\n[Added Associations]\nx=y\n",
         "[Default Applications]\ntext/html=b.desktop\n" + line + "\n\n[Added Associations]\nx=y\n"},
        {"UserChoseAnother", "[Default Applications]\nx-scheme-handler/orbelle=other.desktop\n", std::nullopt},
        {"SetAlready", "[Default Applications]\n" + line + "\n", std::nullopt},
        {"OnlyInAnotherGroup", "[Added Associations]\n" + line + "\n",
         "[Added Associations]\n" + line + "\n\n[Default Applications]\n" + line + "\n"},
        // Other entries stay byte for byte: Latin-1 names, CR LF line ends, no final line end.
        {"ForeignBytesKept",
         "[Default Applications]\r\ntext/x-caf\xe9=caf\xe9.desktop\r\n\r\n[Added Associations]\r\nx=\xff\xfe",
         "[Default Applications]\r\ntext/x-caf\xe9=caf\xe9.desktop\r\n" + line
             + "\n\r\n[Added Associations]\r\nx=\xff\xfe"},
        {"LastGroupWithoutFinalLineEnd", "[Default Applications]\ntext/html=b.desktop",
         "[Default Applications]\ntext/html=b.desktop\n" + line + "\n"},
        {"SetInALaterGroupOfTheSameName",
         "[Default Applications]\na=b\n[Other]\n[Default Applications]\n" + line + "\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopEntry::withDefaultHandler(c.before), c.after);
    }
}

// The list is only ever changed by the one line: a start with the handler set leaves the file as
// it was, to the byte and to its modification time.
TEST(DesktopEntryTest, StartLeavesTheUsersListAlone)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(u"data"_s), config = root.filePath(u"config"_s);
    ASSERT_TRUE(QDir().mkpath(config));
    const QByteArray latin1 = "[Default Applications]\ntext/x-r\xe9sum\xe9=\xe9" "diteur.desktop\n"
                              "x-scheme-handler/orbelle=orbelle.desktop\n";
    QFile list(config + u"/mimeapps.list"_s);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(latin1);
    list.close();
    const QDateTime written = QFileInfo(list).lastModified();
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/opt/orbelle"_s));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), latin1);
    EXPECT_EQ(QFileInfo(list).lastModified(), written);
}

// Under umask 000 nothing the install makes is open to others' writes.
TEST(DesktopEntryTest, ModesAreSetWhateverTheUmask)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(u"data"_s), config = root.filePath(u"config"_s);
    const mode_t saved = ::umask(0);
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/opt/orbelle"_s));
    const auto modeOf = [](const QString &path) {
        struct stat info = {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(data), 0755);
    EXPECT_EQ(modeOf(data + u"/applications"_s), 0755);
    EXPECT_EQ(modeOf(data + u"/applications/orbelle.desktop"_s), 0644);
    EXPECT_EQ(modeOf(config), 0755);
    EXPECT_EQ(modeOf(config + u"/mimeapps.list"_s), 0644);

    // An entry of ours left open to others is closed again, even when its content is right.
    ASSERT_EQ(::chmod(QFile::encodeName(data + u"/applications/orbelle.desktop"_s).constData(), 0666), 0);
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/opt/orbelle"_s));
    EXPECT_EQ(modeOf(data + u"/applications/orbelle.desktop"_s), 0644);
}

TEST(DesktopEntryTest, InstallsIntoTheUsersFolders)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(u"data"_s), config = root.filePath(u"config"_s);
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/opt/orbelle"_s));
    EXPECT_EQ(read(data + u"/applications/orbelle.desktop"_s), DesktopEntry::contents(u"/opt/orbelle"_s));
    EXPECT_TRUE(read(config + u"/mimeapps.list"_s).contains(u"x-scheme-handler/orbelle=orbelle.desktop"_s));
    // Again with another program: the entry follows it; the list is left as it is.
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/usr/bin/orbelle"_s));
    EXPECT_EQ(read(data + u"/applications/orbelle.desktop"_s), DesktopEntry::contents(u"/usr/bin/orbelle"_s));
    EXPECT_EQ(read(config + u"/mimeapps.list"_s).count(u"x-scheme-handler/orbelle"_s), 1);
}

// The entry names the app's own icon, and the install puts that very file where the icon theme
// looks for it, readable by all and written by the user alone.
TEST(DesktopEntryTest, InstallsTheIconTheEntryNames)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(u"data"_s), config = root.filePath(u"config"_s);
    const mode_t saved = ::umask(0);
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/opt/orbelle"_s));

    const QString entry = read(data + u"/applications/orbelle.desktop"_s);
    const qsizetype iconKey = entry.indexOf(u"\nIcon="_s);
    ASSERT_GE(iconKey, 0);
    // The main group's key, not an action's.
    EXPECT_LT(iconKey, entry.indexOf(u"\n[Desktop Action"_s));
    const QString iconName = entry.mid(iconKey + 6, entry.indexOf(u'\n', iconKey + 1) - iconKey - 6);
    EXPECT_EQ(iconName, u"orbelle"_s);

    const QString iconFile = data + u"/icons/hicolor/scalable/apps/"_s + iconName + u".svg"_s;
    EXPECT_EQ(DesktopEntry::iconPath(data), iconFile);
    QFile icon(iconFile);
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    const QByteArray bytes = icon.readAll();
    icon.close();
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes, AppIcon::svg());
    EXPECT_TRUE(bytes.contains("<svg"));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(iconFile).constData(), &info), 0);
    EXPECT_EQ(int(info.st_mode & 07777), 0644);
    ASSERT_EQ(::stat(QFile::encodeName(data + u"/icons/hicolor/scalable/apps"_s).constData(), &info), 0);
    EXPECT_EQ(int(info.st_mode & 07777), 0755);

    // A later start with a changed or damaged file on disk puts the app's own back.
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly | QIODevice::Truncate));
    icon.write("<svg/>");
    icon.close();
    ASSERT_TRUE(DesktopEntry::install(data, config, u"/opt/orbelle"_s));
    EXPECT_EQ(read(iconFile).toUtf8(), AppIcon::svg());
}

class AppIconTest : public ApplicationTest
{
};

// Drawn at the smallest and the largest size a desktop asks for, the icon is the dark tile with
// the island and the highlight in it; at the small size its corners stay clear.
TEST_F(AppIconTest, RendersAtSmallAndLargeSizes)
{
    const QIcon icon = AppIcon::icon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 256}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        if (const char *folder = std::getenv("ORBELLE_TEST_PICTURES"))
            image.save(QString::fromLocal8Bit(folder) + u"/app-icon-"_s + QString::number(side) + u".png"_s);
        int opaque = 0, accent = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200)
                    ++opaque;
                if (c.alpha() > 200 && c.red() > 200 && c.green() > 170 && c.blue() < 90)
                    ++accent;
            }
        }
        // Most of the square is the tile; the highlight's dot shows at every size.
        EXPECT_GT(opaque, side * side / 2);
        EXPECT_GT(accent, 0);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        // The tile is dark.
        EXPECT_LT(image.pixelColor(side / 2, side / 8 + 1).lightness(), 60);
    }
}

// The closed island (the pill) stands out from its tile at 3:1 or more down to the smallest size
// a tray or a menu draws it: its rim against the tile around it, measured on the drawn pixels.
TEST_F(AppIconTest, PillStandsOutFromItsTile)
{
    const QIcon icon = AppIcon::icon();
    for (const int side : {16, 24, 32, 48}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        const double scale = side / 64.0;
        // The drawing's units: the tile from 4 to 60, the pill from 20 to 44 high with its rim
        // in its outer 4 units, the line and the dot inside.
        const QColor tile = image.pixelColor(side / 2, int(13 * scale));
        const QColor rim = image.pixelColor(int(24 * scale), int(23 * scale));
        EXPECT_GE(AppStyle::contrastRatio(rim, tile), 3.0)
            << "rim " << rim.name().toStdString() << " on tile " << tile.name().toStdString();
        EXPECT_GT(tile.alpha(), 250);
    }
}

} // namespace
