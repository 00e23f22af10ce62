/*
 * Checks the list of installed applications against a fake catalogue. A load runs on a worker and
 * waitForLoad() brings it to its end; lookups and searches are then answered from the list in
 * memory until a reload replaces it. The single test goes through these stages in order, and its
 * later signal counts build on the earlier ones.
 */
#include "App/Content/InstalledApplications.h"

#include <QSignalSpy>

#include "App/Platform/fake/FakeAppCatalog.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

using App = AppCatalog::Application;

class InstalledApplicationsTest : public ApplicationTest
{
protected:
    FakeAppCatalog catalog;
    // Holds on to the catalogue above, which therefore has to be declared first.
    InstalledApplications applications{catalog};
};

TEST_F(InstalledApplicationsTest, ReadsOnAWorkerAndAnswersFromMemory)
{
    // Six entries become four: the repeated Chat is merged and the entry without an identifier is
    // dropped, while two names under one identifier both stay.
    catalog.setApplications({{u"org.example.Zed"_s, u"zed"_s, u"zed"_s},
                             {u"org.example.Chat"_s, u"Chat"_s, u"chat"_s},
                             {u"org.example.Chat"_s, u"Chat"_s, u"chat-flatpak"_s},   // the same app twice
                             {u"org.keepassxc.keepassxc"_s, u"KeePass"_s, u"keepass2"_s},
                             {u"org.keepassxc.keepassxc"_s, u"KeePassXC"_s, u"org.keepassxc.KeePassXC"_s},
                             {QString(), u"No identity"_s, u"x"_s}});
    EXPECT_FALSE(applications.application(u"org.example.Chat"_s)) << "nothing before the list is read";
    QSignalSpy changed(&applications, &InstalledApplications::applicationsChanged);
    applications.loadIfNeeded();
    applications.loadIfNeeded();
    applications.waitForLoad();
    // The second loadIfNeeded() found a load already begun and did not list again.
    EXPECT_EQ(catalog.listings(), 1);
    EXPECT_EQ(changed.size(), 1);

    QStringList names;
    for (const App &app : applications.applications())
        names.append(app.name);
    EXPECT_EQ(names, (QStringList{u"Chat"_s, u"KeePass"_s, u"KeePassXC"_s, u"zed"_s})) << "by name, ignoring case";

    struct Case
    {
        const char *name;
        QString identifier;
        std::optional<QString> found;
    };
    const Case cases[] = {
        {"Exact", u"org.example.Chat"_s, u"Chat"_s},
        {"OtherCase", u"ORG.EXAMPLE.CHAT"_s, u"Chat"_s},
        {"SharedIdentifierFirstByName", u"org.keepassxc.keepassxc"_s, u"KeePass"_s},
        {"Unknown", u"org.example.Gone"_s, std::nullopt},
        {"Empty", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto app = applications.application(c.identifier);
        EXPECT_EQ(app ? std::optional(app->name) : std::nullopt, c.found) << c.name;
    }

    // Search: every word in the name or the identifier, ignoring case.
    const auto found = [&](const QString &query) {
        QStringList result;
        for (const App &app : applications.search(query))
            result.append(app.name);
        return result;
    };
    // A query of blanks has no words to fail on, so the whole list matches.
    EXPECT_EQ(found(u"  "_s).size(), 4);
    EXPECT_EQ(found(u"kee"_s), (QStringList{u"KeePass"_s, u"KeePassXC"_s}));
    // "example" is found in the identifier and "z" in the name; Chat has the first word but not
    // the second.
    EXPECT_EQ(found(u"example z"_s), QStringList{u"zed"_s});
    // Both words occur in the list, but not in the same application.
    EXPECT_EQ(found(u"chat keepass"_s), QStringList());

    // Read again: an equal list announces nothing, a new app does.
    applications.reload();
    applications.waitForLoad();
    EXPECT_EQ(changed.size(), 1);
    catalog.setApplications({{u"org.example.New"_s, u"New"_s, u"new"_s}});
    applications.reload();
    applications.waitForLoad();
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(applications.application(u"org.example.New"_s));
    // A reload replaces the list and does not add to it.
    EXPECT_FALSE(applications.application(u"org.example.Chat"_s));
}

} // namespace
