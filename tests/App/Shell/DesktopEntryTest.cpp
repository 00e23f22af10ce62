#include "App/Shell/DesktopEntry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        QString before;
        std::optional<QString> after;
    };
    const QString line = u"x-scheme-handler/orbelle=orbelle.desktop"_s;
    const Case cases[] = {
        {"NoFile", QString(), u"[Default Applications]\n"_s + line + u"\n"_s},
        {"OtherGroupOnly", u"[Added Associations]\ntext/plain=a.desktop\n"_s,
         u"[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n"_s + line + u"\n"_s},
        {"GroupBeforeAnother",
         u"[Default Applications]\ntext/html=b.desktop\n\n[Added Associations]\nx=y\n"_s,
         u"[Default Applications]\ntext/html=b.desktop\n"_s + line + u"\n\n[Added Associations]\nx=y\n"_s},
        {"UserChoseAnother", u"[Default Applications]\nx-scheme-handler/orbelle=other.desktop\n"_s, std::nullopt},
        {"SetAlready", u"[Default Applications]\n"_s + line + u"\n"_s, std::nullopt},
        {"OnlyInAnotherGroup", u"[Added Associations]\n"_s + line + u"\n"_s,
         u"[Added Associations]\n"_s + line + u"\n\n[Default Applications]\n"_s + line + u"\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopEntry::withDefaultHandler(c.before), c.after);
    }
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

} // namespace
