/*
 * Checks which URL X11Workspace::documentURL() gives for files, folders and links. The fixture
 * writes small files with chosen content and permissions into a temporary folder; for programs and
 * launchers the answer has to be that folder, and for the rest the very URL that went in.
 */
#include "App/Platform/x11/X11Workspace.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// What open() hands to the desktop: documents and links as they are, programs never.
class X11WorkspaceDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QUrl file(const QString &name, const QByteArray &content,
              QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
    {
        // Non-fatal EXPECT is used because ASSERT needs a function returning void. Permissions are
        // set explicitly after closing, so the process's umask does not decide them.
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        out.setPermissions(permissions);
        return QUrl::fromLocalFile(out.fileName());
    }

    QTemporaryDir folder;
};

TEST_F(X11WorkspaceDocumentTest, ProgramsAndLaunchersShowTheirFolder)
{
    QFile::copy(u"/bin/true"_s, folder.filePath(u"tool"_s));
    const QUrl folderURL = QUrl::fromLocalFile(folder.path());
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The launcher, the .exe and the .jar get no executable bit and must still count as programs.
    const struct
    {
        const char *name;
        QUrl url;
    } programs[] = {
        {"ElfExecutable", QUrl::fromLocalFile(folder.filePath(u"tool"_s))},
        {"DesktopLauncher", file(u"launch.desktop"_s, "[Desktop Entry]\nType=Application\nExec=rm -rf /tmp/x\n")},
        {"ShellScript", file(u"run.sh"_s, "#!/bin/sh\necho hi\n", exec)},
        {"WindowsProgram", file(u"setup.exe"_s, "MZ\x90\0\x03\0\0\0")},
        {"JavaArchive", file(u"app.jar"_s, "PK\x03\x04")},
    };
    for (const auto &program : programs) {
        SCOPED_TRACE(program.name);
        EXPECT_EQ(X11Workspace::documentURL(program.url), folderURL);
    }
}

TEST_F(X11WorkspaceDocumentTest, DocumentsAndLinksAreOpenedAsTheyAre)
{
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // These cases mark the limits of the program check: an executable bit on plain text is not
    // enough, and a .sh ending does not matter when the file is missing or the URL is a web link.
    const struct
    {
        const char *name;
        QUrl url;
    } documents[] = {
        {"TextFile", file(u"notes.txt"_s, "plain words\n")},
        {"ExecutableBitOnText", file(u"todo.txt"_s, "plain words\n", exec)},
        {"Image", file(u"shot.png"_s, "\x89PNG\r\n\x1a\n")},
        {"Folder", QUrl::fromLocalFile(folder.path())},
        {"MissingFile", QUrl::fromLocalFile(folder.filePath(u"gone.sh"_s))},
        {"WebLink", QUrl(u"https://example.com/a.sh"_s)},
        {"MailLink", QUrl(u"mailto:someone@example.com"_s)},
    };
    for (const auto &document : documents) {
        SCOPED_TRACE(document.name);
        EXPECT_EQ(X11Workspace::documentURL(document.url), document.url);
    }
}

} // namespace
