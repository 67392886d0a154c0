/*
 * Tests the main window's model from start-up to intake: settings for new work, save permission,
 * the offer to vectorize again, and files that are dropped, opened or pasted. An intake is
 * expanded on a thread pool, its files are listed in the queue, images are graded, and then work
 * starts or waits for an answer about poor images. The shared fixture replaces the outside
 * services with scripted ones and records what they were asked. Much of this finishes through the
 * event loop, so tests wait on the returned future or a condition before they check. Two tests
 * need a process of their own and are launched as child runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "batch/FileQueue.h"
#include "core/mainwindow/MainWindowTestSupport.h"
#include "mainwindow/TaskRowContent.h"
#include "settings/CustomPresets.h"
#include "shell/AppEvents.h"
#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "support/HugePng.h"
#include "support/ZerosZip.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/input/TraceMemoryBudget.h"

using namespace Qt::StringLiterals;

namespace {

// Adds small helpers over the fixture, which holds the store, the queue and the recorders. Tests
// that call model() on a line of its own do so to have the model exist before the change they
// make, so that it has to notice that change itself.
class MainViewModelTest : public testing::Test, public MainWindowFixture {
protected:
    SettingsStore& store() { return settings.store(); }
    ConversionSettings balanced() const {
        return ConversionSettings::presetsByName().find(u"Balanced"_s).value();
    }
    QStringList sourceNames() const {
        QStringList names;
        for (const auto& task : queue.tasks()) names.append(task->fileName());
        return names;
    }
    // Sorted, because tasks may start in any order; expected lists are therefore alphabetical,
    // unlike those for sourceNames(), which keeps the order of the queue.
    QStringList startedNames() {
        QStringList names;
        for (const auto& call : scripted.calls) names.append(call.task->fileName());
        names.sort();
        return names;
    }
    // Gives the first row with that file name, or a null pointer when there is none.
    ProcessingTaskPtr task(const QString& fileName) const {
        for (const auto& each : queue.tasks())
            if (each->fileName() == fileName) return each;
        return {};
    }
    // Tasks are added one at a time without starting them. The current queue size goes into the
    // name, so an empty queue gets done0.png, then done1.png, and no two rows collide.
    void addCompleted(int count) {
        for (int i = 0; i < count; ++i) {
            queue.addTasks({missing(u"done%1.png"_s.arg(queue.tasks().size()))}, balanced(), u"Balanced"_s,
                           false);
            complete(queue.tasks().last());
        }
    }
};

}  // namespace

// --- Settings for new work ---------------------------------------------------

TEST_F(MainViewModelTest, CurrentSettingsFallBackToBuiltInBalancedAndNormaliseTheColourCount) {
    store().setValue(u"conversionPreset"_s, u"Gone"_s);
    // A count that is not allowed is corrected on reading and written back: 200 becomes 208 both
    // in the settings returned and in the store.
    store().setValue(u"quantizeColorCount"_s, 200);
    store().setValue(u"quantizeColorsEnabled"_s, false);
    ConversionSettings expected = balanced();
    // The autoOptimizeEnabled key is not set in this test, and an absent key counts as on.
    expected.optimizeSVG = true;
    expected.quantizeColors = false;
    expected.quantizedColorCount = 208;
    EXPECT_EQ(model().currentPresetSettings(), expected);
    EXPECT_EQ(store().intValue(u"quantizeColorCount"_s), 208);
    EXPECT_EQ(model().selectedPresetName(), u"Gone"_s);

    // New work carries the stored name, even one no preset has.
    ASSERT_TRUE(finished(model().addFiles({image(u"a.png"_s)})));
    ASSERT_EQ(queue.tasks().size(), 1);
    EXPECT_EQ(queue.tasks().first()->presetName(), u"Gone"_s);
    EXPECT_EQ(queue.tasks().first()->conversionSettings(), expected);
}

TEST_F(MainViewModelTest, CustomPresetsReplaceBuiltInOnesOnlyByTheirSelectedName) {
    // The custom presets differ from the built-in ones in colorPrecision, so that number tells
    // which of the two was taken.
    ConversionSettings logo = ConversionSettings::presetsByName().find(u"Logo"_s).value();
    logo.optimizeSVG = false;
    logo.colorPrecision = 3;
    ConversionSettings customBalanced = balanced();
    customBalanced.colorPrecision = 2;
    model();
    saveCustomPresets({{u"Logo"_s, logo}, {u"Balanced"_s, customBalanced}}, store());
    ASSERT_EQ(model().customPresets().size(), 2) << "reloaded on the presets notification";

    store().setValue(u"conversionPreset"_s, u"Logo"_s);
    store().setValue(u"autoOptimizeEnabled"_s, true);
    ConversionSettings settings = model().currentPresetSettings();
    EXPECT_EQ(settings.colorPrecision, 3);
    EXPECT_TRUE(settings.optimizeSVG) << "the switch wins over the preset";
    EXPECT_EQ(model().allPresets().find(u"Logo"_s).value().colorPrecision, 3);
    // Both custom names exist among the built-in presets, so they replace entries and the total
    // stays the same.
    EXPECT_EQ(model().allPresets().size(), ConversionSettings::presetsByName().size());

    store().setValue(u"conversionPreset"_s, u"Nope"_s);
    EXPECT_EQ(model().currentPresetSettings().colorPrecision, balanced().colorPrecision)
        << "an unknown name takes the built-in Balanced, not the custom one";
}

TEST_F(MainViewModelTest, OptimizationChoicesStoreOnlyKnownValues) {
    struct Case {
        const char16_t* value;
        std::optional<bool> autoOptimize;
        const char16_t* preset;
    };
    // Choosing is stricter than reading: "off" writes only the switch, a known level writes both
    // keys, and "Balanced" with a capital or an empty value writes neither.
    const Case cases[] = {
        {u"off", false, u"aggressive"},
        {u"conservative", true, u"conservative"},
        {u"Balanced", std::nullopt, u"aggressive"},
        {u"", std::nullopt, u"aggressive"},
    };
    for (const Case& c : cases) {
        // Both keys are reset on each pass, so a value that should be ignored cannot pass thanks
        // to what an earlier row wrote.
        store().setValue(u"svgOptimizationPreset"_s, u"aggressive"_s);
        store().remove(u"autoOptimizeEnabled"_s);
        model().selectOptimization(QString::fromUtf16(c.value));
        if (c.autoOptimize)
            EXPECT_EQ(store().boolValue(u"autoOptimizeEnabled"_s), *c.autoOptimize)
                << QString::fromUtf16(c.value).toStdString();
        else
            EXPECT_FALSE(store().contains(u"autoOptimizeEnabled"_s))
                << QString::fromUtf16(c.value).toStdString();
        EXPECT_EQ(store().stringValue(u"svgOptimizationPreset"_s), QString::fromUtf16(c.preset));
    }
}

// --- Start-up -------------------------------------------------------------------

TEST_F(MainViewModelTest, StartUpCompletesStoredSettingsAndReleasesEarlierFilesAsOneIntake) {
    store().setValue(u"quantizeColorCount"_s, 0);
    // Files handed over before the window is ready wait in this queue. Two separate calls are made
    // to show that their release gives one expansion of two items and one sound, not two of each.
    FileQueue files;
    files.addFiles({image(u"a.png"_s)});
    files.addFiles({image(u"b.png"_s)});
    MainViewModel::Services withQueue = services();
    withQueue.markFileQueueReady = [&files] { files.markReady(); };
    // Set before start-up: with a custom folder known, the location that is still missing gets
    // stored as custom.
    customFolder = dir.path();
    MainViewModel main(store(), queue, withQueue);

    main.prepareOnAppear();
    EXPECT_EQ(store().stringValue(u"saveLocation"_s), u"custom"_s);
    // The stored 0 is out of range and is replaced by 192 in the store itself.
    EXPECT_EQ(store().intValue(u"quantizeColorCount"_s), 192);
    // Expanded on the pool: as one intake once it is in.
    EXPECT_TRUE(settle([&] { return queue.tasks().size() == 2; }));
    ASSERT_EQ(expansions.size(), 1);
    EXPECT_EQ(expansions.first().size(), 2);
    EXPECT_EQ(sounds, 1);

    // A stored location is kept.
    store().setValue(u"saveLocation"_s, u"downloads"_s);
    main.prepareOnAppear();
    EXPECT_EQ(store().stringValue(u"saveLocation"_s), u"downloads"_s);
}

// --- Save permission ---------------------------------------------------------

TEST_F(MainViewModelTest, PermissionCheckAsksOnlyForAnUnusableCustomFolderOutsideASandbox) {
    const QString writable = dir.filePath(u"out"_s);
    QDir().mkpath(writable);
    // Mode 0500 takes the right to write from the owner, but root passes such checks anyway. That
    // is why this row of the table expects a sheet only when the effective user is not root.
    const QString readOnly = dir.filePath(u"locked"_s);
    QDir().mkpath(readOnly);
    ::chmod(QFile::encodeName(readOnly).constData(), 0500);
    struct Case {
        const char* name;
        bool sandboxed;
        QString location;
        std::optional<QString> folder;
        bool choosing;
        bool seenAlongside;
        bool sheet;
    };
    // A custom location asks when its folder is absent or unusable, unless a folder is being
    // chosen at that moment. In a sandbox "alongside" asks as well, until its explanation has been
    // seen; the ask and downloads locations need no question.
    const Case cases[] = {
        {"custom, no folder", false, u"custom"_s, std::nullopt, false, false, true},
        {"custom, deleted folder", false, u"custom"_s, dir.filePath(u"gone"_s), false, false, true},
        {"custom, folder we cannot write", false, u"custom"_s, readOnly, false, false, ::geteuid() != 0},
        {"custom, writable folder", false, u"custom"_s, writable, false, false, false},
        {"custom, being chosen", false, u"custom"_s, std::nullopt, true, false, false},
        {"alongside", false, u"alongside"_s, std::nullopt, false, false, false},
        {"ask", false, u"ask"_s, std::nullopt, false, false, false},
        {"sandboxed custom, no folder", true, u"custom"_s, std::nullopt, false, false, true},
        {"sandboxed custom, resolved", true, u"custom"_s, writable, false, false, false},
        {"sandboxed custom, being chosen", true, u"custom"_s, std::nullopt, true, false, false},
        {"sandboxed alongside", true, u"alongside"_s, std::nullopt, false, false, true},
        {"sandboxed alongside, explained", true, u"alongside"_s, std::nullopt, false, true, false},
        {"sandboxed ask", true, u"ask"_s, std::nullopt, false, false, false},
        {"sandboxed downloads", true, u"downloads"_s, std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        sandboxed = c.sandboxed;
        customFolder = c.folder;
        choosingFolder = c.choosing;
        store().setValue(u"saveLocation"_s, c.location);
        store().setValue(u"hasSeenAlongsideExplanation"_s, c.seenAlongside);
        // A new model for every row, because a model checks only once per location and would skip
        // the later rows.
        MainViewModel main(store(), queue, services());
        main.checkSavePermission();
        EXPECT_EQ(main.showingPermissionOnboarding(), c.sheet) << c.name;
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0700);
}

TEST_F(MainViewModelTest, OnlyARealChangeOfTheSaveLocationChecksAgain) {
    store().setValue(u"saveLocation"_s, u"downloads"_s);
    model().checkSavePermission();
    ASSERT_FALSE(model().showingPermissionOnboarding());

    store().setValue(u"saveLocation"_s, u"downloads"_s);
    // Writing the value already stored must not reset the checked flag. A real change does, and
    // the check then runs again from the event loop, hence the wait below.
    EXPECT_TRUE(model().hasCheckedPermissions()) << "the same value is no change";
    store().setValue(u"saveLocation"_s, u"custom"_s);
    EXPECT_TRUE(settle([&] { return model().showingPermissionOnboarding(); }))
        << "custom without a folder asks";

    // The sheet is closed by hand, so a second check that was not skipped would show it again:
    // custom still has no folder.
    model().setShowingPermissionOnboarding(false);
    model().checkSavePermission();
    EXPECT_FALSE(model().showingPermissionOnboarding()) << "checked once per location";
}

TEST_F(MainViewModelTest, ACustomFolderChoiceInProgressRaisesNoSheet) {
    store().setValue(u"saveLocation"_s, u"alongside"_s);
    model().checkSavePermission();
    // The Settings window reacts to the same change by opening its folder
    // panel; the main window's check comes after it.
    store().setValue(u"saveLocation"_s, u"custom"_s);
    // Set after the location is stored but before events are processed. The check is delayed until
    // then, so it already sees the choice in progress; a check made directly on the store change
    // would have opened the sheet.
    choosingFolder = true;
    drain();
    EXPECT_TRUE(model().hasCheckedPermissions());
    EXPECT_FALSE(model().showingPermissionOnboarding());
    // A folder chosen: nothing left to ask.
    choosingFolder = false;
    customFolder = dir.path();
    drain();
    EXPECT_FALSE(model().showingPermissionOnboarding());
    // A later location without a folder still asks.
    customFolder.reset();
    // The location goes through "ask" first, since storing custom over custom would be no change
    // and would trigger no check.
    store().setValue(u"saveLocation"_s, u"ask"_s);
    store().setValue(u"saveLocation"_s, u"custom"_s);
    EXPECT_TRUE(settle([&] { return model().showingPermissionOnboarding(); }));
}

TEST_F(MainViewModelTest, InstallLocationNoticeComesFirstAndHoldsThePermissionSheet) {
    MainViewModel::Services withNotice = services();
    withNotice.needsInstallLocationNotice = [] { return true; };
    MainViewModel main(store(), queue, withNotice);
    main.prepareOnAppear();
    EXPECT_TRUE(main.showingInstallLocationNotice());
    // Only one of the two is shown at a time: the missing folder would raise the permission sheet,
    // but the notice holds it back.
    EXPECT_FALSE(main.showingPermissionOnboarding());
    EXPECT_EQ(readyCalls, 1);

    // With the notice suppressed, the same start-up goes straight on to the permission sheet.
    store().setValue(u"suppressInstallLocationNotice"_s, true);
    MainViewModel later(store(), queue, withNotice);
    later.prepareOnAppear();
    EXPECT_FALSE(later.showingInstallLocationNotice());
    EXPECT_TRUE(later.showingPermissionOnboarding());
}

// --- Reactions ------------------------------------------------------------------

TEST_F(MainViewModelTest, SettingsChangesOfferReVectorizingOnlyOnceResultsExist) {
    store().setValue(u"conversionPreset"_s, u"Balanced"_s);
    model();
    store().setValue(u"conversionPreset"_s, u"Logo"_s);
    store().setValue(u"quantizeColorsEnabled"_s, true);
    // Leaves an empty preset name behind for the next step, where the change from it to "Detailed"
    // must not raise the offer even though a result exists by then.
    store().setValue(u"conversionPreset"_s, u""_s);
    EXPECT_FALSE(model().hasPendingSettingsChange()) << "no completed task yet";

    addCompleted(1);
    store().setValue(u"conversionPreset"_s, u"Detailed"_s);
    EXPECT_FALSE(model().hasPendingSettingsChange()) << "a change away from an empty name";
    store().setValue(u"conversionPreset"_s, u"Detailed"_s);
    store().setValue(u"quantizeColorCount"_s, 64);
    store().setValue(u"saveLocation"_s, u"ask"_s);
    EXPECT_FALSE(model().hasPendingSettingsChange()) << "same value, colour count, save settings";

    // These are the four keys that raise the offer. Each value differs from the one in force:
    // Detailed to Photo, an absent level to aggressive, an absent switch that counts as on to off,
    // and quantizing from on to off.
    const std::pair<const char16_t*, QVariant> changes[] = {
        {u"conversionPreset", u"Photo"_s},
        {u"svgOptimizationPreset", u"aggressive"_s},
        {u"autoOptimizeEnabled", false},
        {u"quantizeColorsEnabled", false},
    };
    for (const auto& [key, value] : changes) {
        // The offer stays up once raised, so it is lowered before each key; otherwise the first
        // change would make the remaining rows pass.
        model().setHasPendingSettingsChange(false);
        store().setValue(QString::fromUtf16(key), value);
        EXPECT_TRUE(model().hasPendingSettingsChange()) << QString::fromUtf16(key).toStdString();
    }
}

TEST_F(MainViewModelTest, ARiseOfTheCompletedCountIsRecordedOnceWithItsSize) {
    model();
    queue.addTasks({missing(u"a.png"_s), missing(u"b.png"_s), missing(u"c.png"_s)}, balanced(), u"Balanced"_s,
                   false);
    // All three tasks are completed before the aggregates are refreshed, so the model sees one
    // step from 0 to 3 and records the pair {0, 3}, not three steps of one.
    for (const auto& each : queue.tasks())
        each->complete(ProcessedImage(each->sourceURL(), "<svg/>", std::nullopt, 10, 5, std::nullopt,
                                      u"Balanced"_s, balanced(), false, std::nullopt, std::nullopt));
    queue.refreshAggregatesNow();
    EXPECT_EQ(rises, (QList<std::pair<qint64, qint64>>{{0, 3}}));
    queue.removeTask(queue.tasks().first());
    EXPECT_EQ(rises.size(), 1) << "a fall records nothing";
}

// --- Intake -----------------------------------------------------------------------

TEST_F(MainViewModelTest, AFolderDropQueuesItsImagesWithOneSoundAndWhatYieldsNothingIsReported) {
    image(u"a.png"_s, u"drop"_s);
    image(u"b.png"_s, u"drop"_s);
    image(u"notes.txt"_s, u"drop"_s);
    QSignalSpy refusals(&model(), &MainViewModel::refusalsAdded);
    ASSERT_TRUE(finished(model().addFiles({QUrl::fromLocalFile(dir.filePath(u"drop"_s))})));
    EXPECT_EQ(queue.tasks().size(), 2);
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(added.size(), 1);
    EXPECT_EQ(refusals.count(), 0) << "a text file inside a folder is passed over";

    // Three items fail for different reasons: a type that is not supported, an address that is not
    // a local file, and a path that does not exist. Named directly they are reported, whereas the
    // same text file inside a folder was not.
    const QUrl text = image(u"notes.txt"_s);
    const QUrl web(u"https://example.com/a.png"_s);
    ASSERT_TRUE(finished(model().addFiles({text, web, missing(u"gone.png"_s)})));
    EXPECT_EQ(queue.tasks().size(), 2);
    EXPECT_EQ(sounds, 1) << "nothing usable: no sound, no promotion count";
    EXPECT_EQ(added.size(), 1);
    // One report for the intake, naming each item.
    EXPECT_EQ(refusals.count(), 1);
    // Taking the refusals also empties the list, so an intake is reported only once.
    const QList<URLExpander::Refusal> refused = model().takePendingRefusals();
    ASSERT_EQ(refused.size(), 3);
    EXPECT_EQ(refused[0].item, text);
    EXPECT_EQ(refused[1].item, web);
    EXPECT_EQ(refused[2].item, missing(u"gone.png"_s));
    EXPECT_TRUE(model().pendingRefusals().isEmpty());
}

// Expansion (a long extraction, say) runs on the pool while the GUI thread
// goes on; a later intake that expands faster still comes after it.
TEST_F(MainViewModelTest, ExpansionRunsOffTheGuiThreadAndIntakesKeepTheirOrder) {
    const QUrl slow = image(u"slow.png"_s);
    const QUrl quick = image(u"quick.png"_s);
    QSemaphore released;
    // Atomic because the expansion sets it on a pool thread while the test reads it on the GUI
    // thread.
    std::atomic<bool> onGuiThread{false};
    MainViewModel::Services made = services();
    made.expand = [&](const QList<QUrl>& urls, const CancelToken&,
                      const MainViewModel::Services::ExpansionProgress&) {
        if (QThread::currentThread() == qApp->thread()) onGuiThread = true;
        // Held until the GUI thread's event loop has run a timer.
        if (urls.contains(slow)) released.tryAcquire(1, 10'000);
        return URLExpander::Expansion{urls, {}, {}};
    };
    // With several threads the quick intake can finish while the slow one is still held. On a
    // single thread it would have to wait its turn, and the order would prove nothing.
    pool.setMaxThreadCount(4);
    MainViewModel intake(store(), queue, made);
    QSignalSpy expanding(&intake, &MainViewModel::isExpandingChanged);
    const QFuture<void> first = intake.addFiles({slow});
    const QFuture<void> second = intake.addFiles({quick});
    EXPECT_TRUE(intake.isExpanding());
    // The timer can fire only if the GUI thread is free, and it is what releases the slow
    // expansion.
    QTimer::singleShot(10, [&] { released.release(); });
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    EXPECT_FALSE(onGuiThread);
    EXPECT_FALSE(intake.isExpanding());
    // Two changes in all, to true and back to false: overlapping intakes count as one busy period,
    // so the state must not flicker between them.
    EXPECT_EQ(expanding.count(), 2);
    EXPECT_EQ(sourceNames(), (QStringList{u"slow.png"_s, u"quick.png"_s}));
}

// A long extraction tells how far it has come; cancelled, it stops, adds
// nothing of its intake (not even the plain image beside it) and leaves no
// folder behind.
TEST_F(MainViewModelTest, ALongExpansionShowsItsProgressAndCancellingLeavesNothing) {
    const QUrl plain = image(u"plain.png"_s);
    const QString archive = dir.filePath(u"big.zip"_s);
    // The entry holds 64 << 20 = 67,108,864 bytes of zeros, enough for progress to be reported in
    // steps while the archive file stays small.
    ASSERT_TRUE(test_support::writeZerosZip(archive, {"big.png"}, qint64(64) << 20));
    // Holds the extraction inside the archive until the test has cancelled.
    holdExpansionPast(0.5);
    QSignalSpy progressed(&model(), &MainViewModel::expansionProgressChanged);
    const QFuture<void> intake = model().addFiles({plain, QUrl::fromLocalFile(archive)});
    EXPECT_TRUE(model().isExpanding());
    ASSERT_TRUE(settle([&] { return model().expansionProgress() > 0.5; }));
    EXPECT_LT(model().expansionProgress(), 1.0);
    EXPECT_GE(progressed.count(), 2);
    ASSERT_EQ(QDir(extractionFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1)
        << "the archive is being extracted";

    // Cancelling has to come before the release; in the other order the extraction could run to
    // its end and the files would be added.
    model().cancelExpansions();
    releaseExpansion();
    ASSERT_TRUE(finished(intake));
    EXPECT_FALSE(model().isExpanding());
    EXPECT_EQ(model().expansionProgress(), 0.0);
    EXPECT_TRUE(queue.tasks().isEmpty());
    EXPECT_TRUE(model().pendingRefusals().isEmpty());
    EXPECT_TRUE(QDir(extractionFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(sounds, 0);

    // The next intake is not cancelled with it.
    whileExpanding = nullptr;
    ASSERT_TRUE(finished(model().addFiles({plain})));
    EXPECT_EQ(sourceNames(), (QStringList{u"plain.png"_s}));
}

// Run in a child process of its own (see the test below): the application's
// own grading takes a 30,000 x 30,000 RGBA PNG under the budget the parent
// names (none: the default, what this machine can spare). Its row fails as
// too large from the header, without a grade or a fit chip.
TEST_F(MainViewModelTest, DISABLED_AHugeImageIntakeInAChild) {
    // The parent passes its inputs through environment variables. An empty budget leaves the
    // setting absent, so the default applies.
    const QString budget = qEnvironmentVariable("PLUMET_TEST_BUDGET_MB");
    if (!budget.isEmpty()) store().setValue(u"maxTraceMemoryMB"_s, budget.toLongLong());
    MainViewModel::Services made = services();
    // The fixture's grades are scripted, so the application's own grading is put in here;
    // otherwise the image's header would not be judged at all.
    made.grade = MainViewModel::Services::application().grade;
    MainViewModel intake(store(), queue, made);
    // What this process held before the intake, for the parent to compare.
    ASSERT_TRUE(test_support::writePeakMark(qEnvironmentVariable("PLUMET_TEST_PEAK_FILE")));
    ASSERT_TRUE(
        finished(intake.addFiles({QUrl::fromLocalFile(qEnvironmentVariable("PLUMET_TEST_HUGE_PNG"))})));
    ASSERT_EQ(queue.tasks().size(), 1);
    const ProcessingTaskPtr row = queue.tasks()[0];
    ASSERT_TRUE(settle([&] { return row->state() == ProcessingState::failed; }));
    // The stored exception is thrown again because its type is what matters: a failure for another
    // reason, such as a missing file, must not pass.
    EXPECT_THROW(std::rethrow_exception(row->error()), ImageTooLargeError);
    EXPECT_FALSE(row->suitability());
    EXPECT_FALSE(TaskRowContent::make(*row, false, {}).chip);
}

// An intake stopped after its archive was unpacked, before the window took
// its files: nothing is added and the archive's folder is removed at once,
// not at quit.
TEST_F(MainViewModelTest, AnIntakeStoppedAfterItsArchiveWasUnpackedLeavesNoFolder) {
    const QString archive = dir.filePath(u"small.zip"_s);
    ASSERT_TRUE(test_support::writeZerosZip(archive, {"one.png"}, 1000));
    const QFuture<void> intake = model().addFiles({QUrl::fromLocalFile(archive)});
    // The expansion ends on the pool; the window has not taken its result yet.
    pool.waitForDone();
    ASSERT_EQ(QDir(extractionFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // The work on the pool is already over, so no running extraction can notice this cancel. The
    // model has to drop the finished result and remove its folder when the result arrives.
    model().cancelExpansions();
    ASSERT_TRUE(finished(intake));
    EXPECT_TRUE(queue.tasks().isEmpty());
    EXPECT_TRUE(QDir(extractionFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Run in a child process of its own (see the test below): the quit has
// begun when an intake's result (its archive already unpacked) and a
// queued start reach the window and the queue, as they do when the quit
// delivers what the work posted. Nothing of it is listed or started, the
// archive's folder goes, and nothing handed over later starts either.
TEST_F(MainViewModelTest, DISABLED_WhatTheQuitDeliversStartsNothingInAChild) {
    queue.addTasks({image(u"before.png"_s)}, balanced(), u"Balanced"_s, false);
    const QString archive = dir.filePath(u"intake.zip"_s);
    ASSERT_TRUE(test_support::writeZerosZip(archive, {"one.png", "two.png"}, 1000));
    const QFuture<void> intake = model().addFiles({QUrl::fromLocalFile(archive)});
    pool.waitForDone();  // unpacked; the window has not taken the files yet
    ASSERT_EQ(QDir(extractionFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // Queued, so the call is only posted here and runs once the event loop turns, after the quit
    // has begun. Called directly, it would start the task before the quit.
    QMetaObject::invokeMethod(
        &queue, [this] { queue.startProcessing(); }, Qt::QueuedConnection);

    TaskPools::beginQuit();
    // The future must finish even though the intake is dropped, or whoever waits on it at quit
    // would hang.
    ASSERT_TRUE(finished(intake));
    // Gives the event loop time to deliver what was posted; without it the checks for nothing
    // started could pass merely because nothing had arrived yet.
    QTest::qWait(200);
    EXPECT_EQ(sourceNames(), (QStringList{u"before.png"_s}));
    EXPECT_TRUE(scripted.calls.isEmpty());
    EXPECT_EQ(queue.activeCount(), 0);
    EXPECT_TRUE(QDir(extractionFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    ASSERT_TRUE(finished(model().addFiles({image(u"late.png"_s)})));
    queue.addTasks({image(u"later.png"_s)}, balanced(), u"Balanced"_s, true);
    // Neither adding with an immediate start nor an explicit start may get past the quit; the row
    // list below shows that the added file was not even listed.
    queue.startProcessing();
    QTest::qWait(200);
    EXPECT_EQ(sourceNames(), (QStringList{u"before.png"_s}));
    EXPECT_TRUE(scripted.calls.isEmpty());
    EXPECT_TRUE(expansions.size() == 1) << "nothing handed over during the quit is opened";
    TaskPools::finishAtQuit();
}

TEST_F(MainViewModelTest, WhatTheQuitDeliversStartsNothing) {
    // The DISABLED_ prefix keeps the test out of a normal run, where its quit would stay in force
    // for the tests after it in the same process.
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "MainViewModelTest.DISABLED_WhatTheQuitDeliversStartsNothingInAChild", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // A run whose filter matches no test also exits with 0, so the summary line is needed to show
    // that the one test did run.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    // Sanitizer reports are looked for in the output as well as through the exit code, since a
    // runtime error may be printed without ending the process.
    for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(report), std::string::npos) << run.output;
}

// The intake above with the default budget and with one that would hold the
// image's whole 14 GB decode: the process's own peak (wait4) grows by less
// than 100 MB, as nothing of the image is decoded.
TEST_F(MainViewModelTest, AHugeImageIsRefusedFromItsHeaderWithoutAFitChip) {
    const QString huge = dir.filePath(u"huge.png"_s);
    ASSERT_TRUE(test_support::writeHugeRgbaPng(huge, 30000, 30000));
    const QString peakFile = dir.filePath(u"peak"_s);
    // The larger budget is 16384 << 20 = 17,179,869,184 bytes. It must exceed the decoding
    // estimate, or the second pass would be just another case of too small a budget.
    ASSERT_GT(qint64(16384) << 20, TraceMemoryBudget::decodingEstimate(30000, 30000));
    for (const QString& budget : {QString(), u"16384"_s}) {
        SCOPED_TRACE(budget.isEmpty() ? "default budget" : "16 GB budget");
        // Removes the mark of the pass before, so that a child that fails early cannot be measured
        // against an old start value.
        QFile::remove(peakFile);
        const test_support::ChildRun run = test_support::runThisTestInAChild(
            "MainViewModelTest.DISABLED_AHugeImageIntakeInAChild", {{"PLUMET_TEST_HUGE_PNG", huge},
                                                                    {"PLUMET_TEST_PEAK_FILE", peakFile},
                                                                    {"PLUMET_TEST_BUDGET_MB", budget}});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const uint64_t start = test_support::readPeakMark(peakFile);
        // Without a start mark the limit below would mean nothing, so the comparison is not made.
        ASSERT_GT(start, 0u) << run.output;
        // The peak is compared with the child's own start, not with a fixed number, because what a
        // process holds before the intake differs between builds. The allowance is 100 << 20 =
        // 104,857,600 bytes.
        EXPECT_LT(run.peakBytes, start + (uint64_t(100) << 20)) << "peak " << (run.peakBytes >> 20) << " MB";
    }
}

TEST_F(MainViewModelTest, SVGFilesStartAtOnceUnderTheirOwnSettingsWhileImagesAreGraded) {
    // The stored choices are the opposite of what the SVG should get: its row must carry Balanced
    // with optimizing on, while the image beside it takes Logo with optimizing off. The upper-case
    // extensions show that the kind of file is told without regard to case.
    store().setValue(u"autoOptimizeEnabled"_s, false);
    store().setValue(u"conversionPreset"_s, u"Logo"_s);
    grades.insert(u"photo.PNG"_s, Suitability::Grade::good);
    ASSERT_TRUE(finished(model().addFiles({image(u"Logo.SVG"_s), image(u"photo.PNG"_s)})));

    const ProcessingTaskPtr svg = task(u"Logo.SVG"_s);
    const ProcessingTaskPtr png = task(u"photo.PNG"_s);
    ASSERT_TRUE(svg && png);
    EXPECT_EQ(svg->presetName(), u"Optimized Only"_s);
    ConversionSettings svgSettings = balanced();
    svgSettings.optimizeSVG = true;
    EXPECT_EQ(svg->conversionSettings(), svgSettings);
    EXPECT_FALSE(svg->suitability()) << "SVG files are never graded";
    EXPECT_EQ(png->presetName(), u"Logo"_s);
    EXPECT_FALSE(png->conversionSettings().optimizeSVG);
    ASSERT_TRUE(png->suitability());
    EXPECT_EQ(png->suitability()->grade, Suitability::Grade::good);
    ASSERT_TRUE(calledTimes(2));
    EXPECT_EQ(startedNames(), (QStringList{u"Logo.SVG"_s, u"photo.PNG"_s}));
}

TEST_F(MainViewModelTest, PoorImagesHoldTheQueueUntilTheUserAnswers) {
    grades = {{u"good.png"_s, Suitability::Grade::good},
              {u"poor.png"_s, Suitability::Grade::poor},
              {u"fair.png"_s, Suitability::Grade::fair}};
    const QList<QUrl> three = {image(u"good.png"_s), image(u"poor.png"_s), image(u"fair.png"_s)};

    for (const bool skip : {true, false}) {
        queue.clearAll();
        // Calls recorded in the first pass would otherwise be counted in the second.
        scripted.calls.clear();
        QSignalSpy sheet(&model(), &MainViewModel::showingSuitabilityWarningChanged);
        ASSERT_TRUE(finished(model().addFiles(three)));
        // Lets pending events run before the check that nothing started, so that a start still on
        // its way would be noticed.
        drain();
        EXPECT_EQ(queue.tasks().size(), 3);
        EXPECT_TRUE(scripted.calls.isEmpty()) << "nothing starts before the answer";
        ASSERT_EQ(model().poorCandidates().size(), 1);
        EXPECT_EQ(model().poorCandidates().first()->fileName(), u"poor.png"_s);
        EXPECT_TRUE(model().showingSuitabilityWarning());

        if (skip) {
            // Skipping removes the poor row from the list and starts the other two; converting
            // anyway keeps all three rows and starts them.
            model().skipPoorCandidates();
            ASSERT_TRUE(calledTimes(2));
            EXPECT_EQ(startedNames(), (QStringList{u"fair.png"_s, u"good.png"_s}));
            EXPECT_EQ(sourceNames(), (QStringList{u"good.png"_s, u"fair.png"_s}));
        } else {
            model().convertAnyway();
            ASSERT_TRUE(calledTimes(3));
        }
        EXPECT_TRUE(model().poorCandidates().isEmpty());
        EXPECT_FALSE(model().showingSuitabilityWarning());
        // The scripted conversions stay open until told to finish, so they are ended here before
        // the next pass clears the queue.
        for (auto& call : scripted.calls) call.done->finish();
    }
}

// Images cleared or removed while they are graded are not asked about:
// with none left the warning does not open.
TEST_F(MainViewModelTest, ImagesGoneWhileGradedNeverReachTheWarning) {
    grades = {{u"poor.png"_s, Suitability::Grade::poor}, {u"other.png"_s, Suitability::Grade::poor}};
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear all" : "remove");
        queue.clearAll();
        QSemaphore graded;
        // Holds the grading of each image until the test has changed the list. The time limit
        // keeps a failed test from blocking a pool thread for good.
        whileGrading = [&graded] { graded.tryAcquire(1, 30'000); };
        const QFuture<void> added = model().addFiles({image(u"poor.png"_s), image(u"other.png"_s)});
        // Rows are listed before their grades are known, which is what makes it possible to remove
        // them in between.
        ASSERT_TRUE(settle([&] { return queue.tasks().size() == 2; }));
        if (clear)
            queue.clearAll();
        else
            queue.removeTask(task(u"poor.png"_s));
        // Two permits, one for each image: a graded row that has been removed may still be waiting
        // in the hook.
        graded.release(2);
        ASSERT_TRUE(finished(added));
        drain();
        if (clear) {
            EXPECT_FALSE(model().showingSuitabilityWarning());
            EXPECT_TRUE(model().poorCandidates().isEmpty());
        } else {
            ASSERT_EQ(model().poorCandidates().size(), 1);
            EXPECT_EQ(model().poorCandidates().first()->fileName(), u"other.png"_s);
            model().convertAnyway();
        }
        // The hook refers to a semaphore that ends with this pass, so it must be cleared before
        // the next one.
        whileGrading = nullptr;
    }
}

TEST_F(MainViewModelTest, ASuppressedWarningGradesButNeverHoldsTheQueue) {
    grades = {{u"good.png"_s, Suitability::Grade::good}, {u"poor.png"_s, Suitability::Grade::poor}};
    // Suppressing is stored, so it holds for later intakes; grading still goes on and the row
    // keeps its poor grade.
    model().suppressSuitabilityWarning();
    EXPECT_TRUE(store().boolValue(u"suppressSuitabilityWarning"_s));
    ASSERT_TRUE(finished(model().addFiles({image(u"good.png"_s), image(u"poor.png"_s)})));
    EXPECT_FALSE(model().showingSuitabilityWarning());
    EXPECT_TRUE(model().poorCandidates().isEmpty());
    ASSERT_TRUE(calledTimes(2));
    ASSERT_TRUE(task(u"poor.png"_s)->suitability());
    EXPECT_EQ(task(u"poor.png"_s)->suitability()->grade, Suitability::Grade::poor);
}

TEST_F(MainViewModelTest, OpenedFilesReachTheIntakeOnlyAsAList) {
    // The model has to exist before the signal is emitted, as a Qt signal reaches only receivers
    // that are already connected.
    model();
    emit AppEvents::shared().dockDroppedFiles({image(u"a.png"_s)});
    EXPECT_TRUE(settle([&] { return queue.tasks().size() == 1; }));
}

// --- Paste ----------------------------------------------------------------------------

TEST_F(MainViewModelTest, PastedFileURLsMakeOneIntakeOfTheFilesThatExist) {
    QMimeData data;
    // The missing file in the middle is left out without stopping the others, and the two that
    // remain keep their order.
    data.setUrls({image(u"a.png"_s), missing(u"missing.png"_s), image(u"c.png"_s)});
    ASSERT_TRUE(finished(model().pasteMimeData(data)));
    EXPECT_EQ(expansions.size(), 1);
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(sourceNames(), (QStringList{u"a.png"_s, u"c.png"_s}));
}

TEST_F(MainViewModelTest, PastedImageDataBecomesAPrivatePNGFile) {
    QImage picture(5, 3, QImage::Format_ARGB32);
    // Half-transparent, with one opaque pixel off the centre, so that a lost alpha channel or a
    // flipped image would show in the comparison.
    picture.fill(QColor(10, 200, 30, 128));
    picture.setPixelColor(1, 1, QColor(250, 0, 0));
    QMimeData data;
    data.setImageData(picture);
    ASSERT_TRUE(finished(model().pasteMimeData(data)));

    const QStringList files = QDir(pastedFolder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(u"^Pasted-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"_s)
            .match(files.first())
            .hasMatch())
        << files.first().toStdString();
    const QImage written(QDir(pastedFolder).filePath(files.first()));
    // An image read from a file may come in another pixel format, so it is converted before the
    // exact comparison.
    EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32), picture);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(pastedFolder).constData(), &info), 0);
    // The mask keeps only the permission bits: the folder is open to its owner alone, since pasted
    // pictures may be private.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(sourceNames(), files);
}

TEST_F(MainViewModelTest, APasteWithURLsIgnoresItsImageAndTextAddsNothing) {
    QMimeData both;
    both.setUrls({image(u"a.png"_s)});
    both.setImageData(QImage(2, 2, QImage::Format_RGB32));
    ASSERT_TRUE(finished(model().pasteMimeData(both)));
    EXPECT_EQ(sourceNames(), (QStringList{u"a.png"_s}));
    // The image beside the URL was not used, so not even the folder for pasted pictures was made.
    EXPECT_FALSE(QDir(pastedFolder).exists());

    QMimeData text;
    // Text that looks like a path is still only text and must not be opened as a file.
    text.setText(u"/etc/passwd"_s);
    QMimeData web;
    web.setUrls({QUrl(u"https://example.com/picture.png"_s)});
    for (const QMimeData* data : {&text, &web}) ASSERT_TRUE(finished(model().pasteMimeData(*data)));
    EXPECT_EQ(queue.tasks().size(), 1);
    // Still the one sound from the first paste; the text and the web address made none.
    EXPECT_EQ(sounds, 1);
}
