#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

#include "core/mainwindow/ActionsTestSupport.h"
#include "mainwindow/ResultsFooterModel.h"
#include "shell/WindowRouter.h"

using namespace Qt::StringLiterals;

namespace {

class ResultsFooterModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.setOpenSettingsAtGeneral([this] { ++settingsOpened; });
    }
    void TearDown() override { QLocale::setDefault(previousLocale); }

    // A run of `count` tasks that took `seconds`.
    void runBatch(int count, int seconds) {
        fx.add(count);
        for (const auto& task : fx.queue.tasks()) task->start();
        fx.queue.refreshAggregatesNow();
        fx.now = fx.now.addSecs(seconds);
        for (const auto& task : fx.queue.tasks()) task->complete(resultFor(*task));
        fx.queue.refreshAggregatesNow();
    }

    QLocale previousLocale;
    QueueFixture fx;
    ScriptedBookmarks bookmarks{fx.settings.store()};
    ResultsFooterModel model{fx.queue, fx.settings.store(), bookmarks};
    int settingsOpened = 0;
};

TEST_F(ResultsFooterModelTest, FormatElapsedBatch) {
    struct Case {
        double seconds;
        const char16_t* text;
    };
    const Case cases[] = {{0.0, u"0.0s"},    {59.9, u"59.9s"},   {59.96, u"60.0s"},
                          {60.0, u"1m 00s"}, {125.7, u"2m 05s"}, {3725.0, u"62m 05s"}};
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases)
        EXPECT_EQ(ResultsFooterModel::formatElapsedBatch(c.seconds), QString::fromUtf16(c.text)) << c.seconds;
}

TEST_F(ResultsFooterModelTest, NoStatisticsBeforeACompletedResult) {
    EXPECT_FALSE(model.showsStats());
    fx.add(2);
    startTask(fx.queue, fx.queue.tasks()[0]);
    EXPECT_EQ(model.batchTime(), ResultsFooterModel::BatchTime::elapsed);
    EXPECT_FALSE(model.showsStats());
    completeTask(fx.queue, fx.queue.tasks()[0]);
    EXPECT_TRUE(model.showsStats());
    EXPECT_EQ(model.completedStat(), (ResultsFooterModel::Stat{u"Completed"_s, u"1"_s}));
}

TEST_F(ResultsFooterModelTest, RunningClockShowsWholeSecondsAndTicksOnThem) {
    fx.add(1);
    startTask(fx.queue, fx.queue.tasks()[0]);
    fx.now = fx.now.addMSecs(2300);
    EXPECT_EQ(model.batchTimeStat(), (ResultsFooterModel::Stat{u"Elapsed"_s, u"2.0s"_s}));
    EXPECT_EQ(model.nextTickDelay(), 700);
    fx.now = fx.now.addMSecs(700);
    EXPECT_EQ(model.batchTimeStat().value, u"3.0s"_s);
    EXPECT_EQ(model.nextTickDelay(), 1000);

    completeTask(fx.queue, fx.queue.tasks()[0]);
    EXPECT_EQ(model.nextTickDelay(), std::nullopt);
    EXPECT_EQ(model.batchTime(), ResultsFooterModel::BatchTime::summary);
}

TEST_F(ResultsFooterModelTest, BatchSummaryCountsInTheUsersLocale) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    runBatch(12, 125);
    EXPECT_EQ(model.batchTimeStat(), (ResultsFooterModel::Stat{u"12 Image Batch"_s, u"2m 05s"_s}));

    fx.queue.clearAll();
    EXPECT_FALSE(model.showsStats());
    runBatch(1234, 3);
    EXPECT_EQ(model.batchCountLabel(), u"1,234 Image Batch"_s);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(model.batchCountLabel(), u"1.234 Image Batch"_s);
    EXPECT_EQ(model.completedStat().value, u"1234"_s);
}

TEST_F(ResultsFooterModelTest, SavedOrAddedBytes) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        qint64 original;
        qint64 vector;
        const char16_t* title;
        const char16_t* percent;
        bool tinted;
        const char16_t* accessible;
    };
    const Case cases[] = {
        {1'000'000, 250'000, u"Total Saved", u"75.0%", true, u"Total saved: 750 KB, 75.0 percent"},
        {1'000, 1'500, u"Total Added", u"50.0%", false, u"Total added: 500 bytes, 50.0 percent"},
        {1'000, 1'000, u"Total Saved", u"0.0%", true, u"Total saved: 0 bytes, 0.0 percent"},
        {0, 10, u"Total Added", u"0.0%", false, u"Total added: 10 bytes, 0.0 percent"},
    };
    for (const Case& c : cases) {
        fx.queue.clearAll();
        fx.add(1);
        const auto task = fx.queue.tasks()[0];
        completeTask(fx.queue, task, resultFor(*task, c.original, QByteArray(int(c.vector), 'v')));
        const auto group = model.savings();
        EXPECT_EQ(group.title, QString::fromUtf16(c.title)) << c.original;
        EXPECT_EQ(group.percent, QString::fromUtf16(c.percent)) << c.original;
        EXPECT_EQ(group.tinted, c.tinted) << c.original;
        EXPECT_EQ(group.accessibleText, QString::fromUtf16(c.accessible)) << c.original;
    }
}

TEST_F(ResultsFooterModelTest, SaveLocationMenu) {
    SettingsStore& store = fx.settings.store();
    EXPECT_EQ(model.locationItems().at(0),
              (ResultsFooterModel::LocationItem{u"Custom folder"_s, u"custom"_s}));
    EXPECT_EQ(model.selectedLocationIndex(), 0);  // absent reads as custom
    // Only the folder saving uses names the item, never a label that drifted.
    store.setValue(u"customSavePath"_s, u"/home/me/Typed/Elsewhere"_s);
    EXPECT_EQ(model.customFolderLabel(), u"Custom folder"_s);
    QSignalSpy changed(&model, &ResultsFooterModel::changed);
    store.setValue(u"customFolderURL"_s, u"/home/me/Pictures/Exports/"_s);
    EXPECT_EQ(model.customFolderLabel(), u"Exports"_s);
    EXPECT_EQ(changed.size(), 1);
    store.setValue(u"saveLocation"_s, u"downloads"_s);
    EXPECT_EQ(model.selectedLocationIndex(), -1);

    model.chooseSaveLocation(u"ask"_s);
    EXPECT_EQ(store.stringValue(u"saveLocation"_s), u"ask"_s);
    EXPECT_EQ(model.selectedLocationIndex(), 2);
    EXPECT_EQ(settingsOpened, 0);

    // Custom with no folder yet sends the user to Settings; with one it only stores.
    model.chooseSaveLocation(u"custom"_s);
    EXPECT_EQ(store.stringValue(u"saveLocation"_s), u"custom"_s);
    EXPECT_EQ(settingsOpened, 1);
    bookmarks.folder = u"/home/me/Pictures/Exports"_s;
    model.chooseSaveLocation(u"custom"_s);
    EXPECT_EQ(settingsOpened, 1);
}

}  // namespace

namespace {

TEST(ResultsFooterSettingsRoute, CustomWithoutAFolderOpensSettingsAtGeneral) {
    QueueFixture fx;
    ScriptedBookmarks bookmarks{fx.settings.store()};
    ResultsFooterModel model{fx.queue, fx.settings.store(), bookmarks};
    int opened = 0;
    WindowRouter::shared().setSettingsFallback([&] { ++opened; });
    fx.settings.store().setValue(u"settingsSelectedTab"_s, u"presets"_s);

    model.chooseSaveLocation(u"custom"_s);

    EXPECT_EQ(opened, 1);
    EXPECT_EQ(fx.settings.store().stringValue(u"settingsSelectedTab"_s), u"general"_s);
    WindowRouter::shared().setSettingsFallback({});
}

}  // namespace
