/*
 * Runs a table of items that differ only in custom title and concealed flag through visibleTitle
 * and compares the text it gives.
 */
#include "App/Clipboard/ClipboardItemDisplay.h"

#include <gtest/gtest.h>

#include "Kit/Model/ClipboardItem.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

TEST(ClipboardItemDisplayTest, VisibleTitlePrefersTheCustomTitleThenHidesConcealedItems)
{
    const struct
    {
        const char *name;
        std::optional<QString> customTitle;
        bool concealed;
        QString expected;
    } cases[] = {
        {"Custom", u"  My title\n"_s, true, u"My title"_s},
        {"BlankCustomConcealed", u" \n\t"_s, true, u"Hidden"_s},
        {"Concealed", std::nullopt, true, u"Hidden"_s},
        {"Plain", std::nullopt, false, u"hello world"_s},
    };
    // A custom title wins even on a concealed item, trimmed to "My title"; one of whitespace alone
    // counts as none, so the concealed flag decides and gives "Hidden".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item(QUuid::createUuid(), ClipboardItemKind::text, u"hello world"_s, {}, {},
                                 {}, {}, {}, {}, {}, QDateTime::currentDateTimeUtc(), {}, {},
                                 c.customTitle, false, QString(), c.concealed);
        EXPECT_EQ(visibleTitle(item), c.expected);
    }
}

} // namespace
