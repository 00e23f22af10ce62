// The settings the library reads and the limits they set: size, retention and their judgement at
// start.

#include "tests/App/Clipboard/HistoryStoreFixture.h"

namespace {

// --- Settings ------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, FreshDefaultsGiveTheDefaultSettingsAndWriteNoKey)
{
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(settings().maxItems.value(), 500);
    EXPECT_EQ(settings().retentionDays.value(), 0);
    EXPECT_TRUE(settings().skipSecrets.value());
    EXPECT_EQ(settings().ignoredBundleIDs.value(), SensitiveContentDetector::passwordManagerBundleIDs());
    EXPECT_FALSE(settings().paused.value());
    EXPECT_TRUE(settings().autoPaste.value());
    EXPECT_FALSE(settings().plainTextByDefault.value());
    EXPECT_TRUE(settings().showCopyFeedback.value());
    EXPECT_FALSE(s.isMonitoring());
    for (const QString &key : {settings().maxItems.key(), settings().retentionDays.key(), settings().skipSecrets.key(),
                              settings().ignoredBundleIDs.key(), settings().paused.key(), settings().autoPaste.key(),
                              settings().plainTextByDefault.key(), settings().showCopyFeedback.key()}) {
        EXPECT_FALSE(defaults.contains(key)) << key.data();
    }
}

struct StoredSettingCase
{
    const char *name;
    QString key;
    Json::Value stored;
    QVariant expected;
};

// What the setting item reads as, whatever its type (sizes and days as int).
QVariant valueOf(const SettingItem *item)
{
    if (const auto *flag = dynamic_cast<const Setting<bool> *>(item))
        return flag->value();
    if (const auto *number = dynamic_cast<const Setting<qint64> *>(item))
        return int(number->value());
    if (const auto *list = dynamic_cast<const Setting<QStringList> *>(item))
        return list->value();
    return {};
}

TEST_F(ClipboardHistoryStoreTest, ReadsStoredSettingsWithTheirFallBacks)
{
    const QStringList passwordManagers = SensitiveContentDetector::passwordManagerBundleIDs();
    const StoredSettingCase cases[] = {
        {"MaxItemsZero", settings().maxItems.key(), 0, 500},
        {"MaxItemsNegative", settings().maxItems.key(), -5, 500},
        {"MaxItemsFifty", settings().maxItems.key(), 50, 50},
        // Numbers stored as text or with a fraction are those numbers; "true" and "false" as text
        // are the Booleans.
        {"MaxItemsAsString", settings().maxItems.key(), "50", 50},
        {"RetentionThirty", settings().retentionDays.key(), 30, 30},
        {"RetentionAsString", settings().retentionDays.key(), "30", 30},
        {"RetentionAsDouble", settings().retentionDays.key(), 1.5, 2},
        {"SkipSecretsFalse", settings().skipSecrets.key(), false, false},
        {"SkipSecretsAsString", settings().skipSecrets.key(), "false", false},
        {"PausedTrue", settings().paused.key(), true, true},
        {"PausedAsInteger", settings().paused.key(), 1, false},
        {"AutoPasteFalse", settings().autoPaste.key(), false, false},
        {"AutoPasteAsInteger", settings().autoPaste.key(), 0, true},
        {"PlainTextTrue", settings().plainTextByDefault.key(), true, true},
        {"FeedbackFalse", settings().showCopyFeedback.key(), false, false},
        {"FeedbackAsString", settings().showCopyFeedback.key(), "no", true},
        {"IgnoredList", settings().ignoredBundleIDs.key(), Json::Value::array({"a.b"}), QStringList{u"a.b"_s}},
        {"IgnoredEmptyList", settings().ignoredBundleIDs.key(), Json::Value::array(), QStringList()},
        {"IgnoredMixedList", settings().ignoredBundleIDs.key(), Json::Value::array({"a.b", 1}), passwordManagers},
        {"IgnoredAsString", settings().ignoredBundleIDs.key(), "a.b", passwordManagers},
    };
    for (const StoredSettingCase &row : cases) {
        SCOPED_TRACE(row.name);
        for (const QString &key : {settings().maxItems.key(), settings().retentionDays.key(), settings().skipSecrets.key(),
                                  settings().ignoredBundleIDs.key(), settings().paused.key(), settings().autoPaste.key(),
                                  settings().plainTextByDefault.key(), settings().showCopyFeedback.key()})
            defaults.remove(key);
        defaults.setValue(row.key, row.stored);
        open();
        EXPECT_EQ(valueOf(settings().item(row.key)), row.expected);
    }
}

// The store's settings are its items: every write stores the key and is announced, also when the
// value is unchanged.
TEST_F(ClipboardHistoryStoreTest, SettingWritesStoreTheKeyEveryTime)
{
    ClipboardHistoryStore &s = open();
    QSignalSpy paused(&settings().paused, &SettingItem::changed);
    QSignalSpy maxItems(&settings().maxItems, &SettingItem::changed);
    QSignalSpy ignored(&settings().ignoredBundleIDs, &SettingItem::changed);

    settings().paused.set(true);
    settings().paused.set(true);
    EXPECT_EQ(paused.count(), 2);
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).paused.key()), true);

    settings().ignoredBundleIDs.set({u"x.y"_s});
    settings().ignoredBundleIDs.set({u"x.y"_s});
    EXPECT_EQ(ignored.count(), 2);
    EXPECT_EQ(defaults.stringList(AppSettings::of(defaults).ignoredBundleIDs.key()), QStringList{u"x.y"_s});

    // The current value still writes the key, applies the limits and schedules a save.
    settings().maxItems.set(500);
    EXPECT_EQ(maxItems.count(), 1);
    EXPECT_EQ(defaults.integer(AppSettings::of(defaults).maxItems.key()), 500);
    EXPECT_EQ(libraryWrites, 1);
    EXPECT_EQ(scheduler.pendingCount(), 1);

    // A size below 1 is no size, in this run as at the next start: the default is in force, not a
    // cap that empties the history.
    settings().maxItems.set(0);
    EXPECT_EQ(s.maxItemsInForce(), 500);
    EXPECT_EQ(maxItems.count(), 2);

    const QList<Setting<bool> AppSettings::*> booleans = {&AppSettings::skipSecrets, &AppSettings::autoPaste,
                                                         &AppSettings::plainTextByDefault,
                                                         &AppSettings::showCopyFeedback};
    for (Setting<bool> AppSettings::*member : booleans) {
        Setting<bool> &item = settings().*member;
        SCOPED_TRACE(item.key().toStdString());
        item.set(false);
        EXPECT_EQ(defaults.boolean(item.key()), false);
        item.set(true);
        EXPECT_EQ(defaults.boolean(item.key()), true);
    }
}

TEST(ClipboardRetentionOptionTest, RawValuesAndTitles)
{
    QList<int> raw;
    QStringList titles;
    for (ClipboardRetentionOption option : allClipboardRetentionOptions()) {
        raw.append(rawValue(option));
        titles.append(title(option));
        EXPECT_EQ(clipboardRetentionOption(rawValue(option)), option);
    }
    EXPECT_EQ(raw, QList<int>({1, 7, 30, 90, 0}));
    EXPECT_EQ(titles, QStringList({u"1 day"_s, u"1 week"_s, u"1 month"_s, u"3 months"_s, u"Forever"_s}));
    EXPECT_FALSE(clipboardRetentionOption(14).has_value());
}

// --- Limits ----------------------------------------------------------------------------------------

TEST_F(ClipboardHistoryStoreTest, RetentionRemovesOnlyOldUnpinnedItems)
{
    defaults.setInteger(AppSettings::of(defaults).retentionDays.key(), 1);
    writeHistory({textItem(u"25h"_s, ago(25h)), textItem(u"23h"_s, ago(23h)),
                  textItem(u"pinned year"_s, ago(24h * 365), Pinboard::promptsID()),
                  textItem(u"manual unlinked"_s, ago(48h), std::nullopt, true)});
    ClipboardHistoryStore &s = open();
    EXPECT_EQ(texts(s.items()), QStringList({u"23h"_s, u"pinned year"_s}));

    // Off for 0, below 0 and the forever choice.
    for (int days : {0, -3, rawValue(ClipboardRetentionOption::forever)}) {
        // The previous run ends first: a running store saves its history when the setting changes.
        store.reset();
        defaults.setInteger(AppSettings::of(defaults).retentionDays.key(), days);
        writeHistory({textItem(u"old"_s, ago(24h * 400))});
        EXPECT_EQ(open().items().size(), 1) << days;
    }
}

TEST_F(ClipboardHistoryStoreTest, CapRemovesTheLeastRecentlyUsedUnpinnedItemsAndTheirImages)
{
    QList<ClipboardItem> items;
    for (int i = 0; i < 150; ++i) {
        const QString name = u"img%1.png"_s.arg(i);
        items.append(imageItem(name, ago(std::chrono::seconds(i))));
        writeBytes(path(u"Images/"_s + name), "x");
    }
    for (int i = 0; i < 30; ++i)
        items.append(textItem(u"pinned %1"_s.arg(i), ago(std::chrono::hours(1000 + i)), userBoardID));
    // The 120th most recent shares its file with a pinned item: the file must stay.
    items.append(imageItem(u"img120.png"_s, ago(9999h), userBoardID));
    writePinboards({userBoard()});
    writeHistory(items);

    ClipboardHistoryStore &s = open();
    settings().maxItems.set(100);
    settle();
    int unpinned = 0;
    for (const ClipboardItem &item : s.items()) {
        if (!item.isPinned()) {
            ++unpinned;
            EXPECT_LT(item.imageFileName()->mid(3).chopped(4).toInt(), 100);
        }
    }
    EXPECT_EQ(unpinned, 100);
    EXPECT_EQ(s.items().size(), 131);
    EXPECT_TRUE(QFile::exists(path(u"Images/img99.png"_s)));
    EXPECT_FALSE(QFile::exists(path(u"Images/img100.png"_s)));
    EXPECT_FALSE(QFile::exists(path(u"Images/img149.png"_s)));
    EXPECT_TRUE(QFile::exists(path(u"Images/img120.png"_s)));

    // Raising the cap brings nothing back.
    settings().maxItems.set(1000);
    EXPECT_EQ(s.items().size(), 131);
}

TEST_F(ClipboardHistoryStoreTest, CapTakesTheLaterOfEqualDatesFirstAndCountsManualItems)
{
    const QDateTime same = ago(60s);
    defaults.setInteger(AppSettings::of(defaults).maxItems.key(), 2);
    writeHistory({textItem(u"first"_s, same), textItem(u"manual"_s, ago(10s), std::nullopt, true),
                  textItem(u"second"_s, same), textItem(u"third"_s, same)});
    EXPECT_EQ(texts(open().items()), QStringList({u"first"_s, u"manual"_s}));
}

TEST_F(ClipboardHistoryStoreTest, EnforceLimitsSavesOnlyWhenSomethingWasRemoved)
{
    defaults.setInteger(AppSettings::of(defaults).retentionDays.key(), 1);
    writeHistory({textItem(u"a"_s, ago(1h)), textItem(u"b"_s, ago(20h))});
    ClipboardHistoryStore &s = open();
    QSignalSpy itemsChanged(&s, &ClipboardHistoryStore::itemsChanged);

    s.enforceLimits();
    EXPECT_EQ(libraryWrites, 0);
    EXPECT_EQ(itemsChanged.count(), 0);

    scheduler.advance(5h);
    s.enforceLimits();
    EXPECT_EQ(texts(s.items()), QStringList{u"a"_s});
    EXPECT_EQ(libraryWrites, 1);
    EXPECT_EQ(itemsChanged.count(), 1);
}

// The size and the retention are applied whoever writes them, and a reset of all settings judges
// the size again as a fresh start would. The start: 600 unpinned items, one every hour (half an
// hour off the hour), no size stored: the cap in force is the 600 held at start.
TEST_F(ClipboardHistoryStoreTest, SizeAndRetentionFollowTheirSettings)
{
    const struct
    {
        const char *name;
        std::function<void(ClipboardHistoryStore &)> change;
        qsizetype items;
        qsizetype capInForce;
    } cases[] = {
        {"SizeWritten", [this](ClipboardHistoryStore &) { settings().maxItems.set(100); }, 100, 100},
        {"SizeWrittenOnAnotherThread",
         [this](ClipboardHistoryStore &) {
             QThread *writer = QThread::create([this] { settings().maxItems.set(100); });
             writer->start();
             writer->wait();
             delete writer;
             QCoreApplication::processEvents();
         },
         100, 100},
        {"RetentionWritten", [this](ClipboardHistoryStore &) { settings().retentionDays.set(1); }, 24, 600},
        // A size chosen in this run lets the history grow past the default; after the reset no
        // size is chosen again, and the cap in force goes back to the items held at start.
        {"ResetAfterAChosenSize",
         [this](ClipboardHistoryStore &s) {
             settings().maxItems.set(2000);
             for (int i = 0; i < 100; ++i)
                 s.insert(textItem(u"new %1"_s.arg(i), now()));
             settings().resetAll();
         },
         600, 600},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        store.reset();
        defaults.removeAll();
        QList<ClipboardItem> items;
        for (int i = 0; i < 600; ++i)
            items.append(textItem(u"kept %1"_s.arg(i), ago(std::chrono::minutes(60 * i + 30))));
        writeHistory(items);
        ClipboardHistoryStore &s = open();
        ASSERT_EQ(s.maxItemsInForce(), 600);

        row.change(s);
        EXPECT_EQ(s.items().size(), row.items);
        EXPECT_EQ(s.maxItemsInForce(), row.capInForce);
        // The change saves: what is written is the history as it is now.
        scheduler.advance(ClipboardHistoryStorage::saveCeiling);
        settle();
        EXPECT_EQ(historyOnDisk().size(), row.items);
    }
}

} // namespace
