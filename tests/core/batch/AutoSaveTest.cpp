#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "CapturedLog.h"
#include "QueueTestSupport.h"
#include "SaveTestSupport.h"
#include "batch/FileError.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "support/PoolBlocker.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

enum class Folder { none, custom, brokenCustom, nestedCustom };
enum class Where { nothing, source, custom, nestedCustom, chosen, preserved };

struct SaveCase {
    const char* title;
    bool sandboxed;
    const char* location;
    Folder folder;
    bool preserved;
    std::optional<bool> panelAnswers;  // none: no dialog expected; else whether it picks a file
    Where savedTo;
    std::optional<QString> saveError;
    QStringList logged;  // expected among the queue's lines, in order
};

class AutoSaveTable : public testing::TestWithParam<SaveCase>, public QueueFixture {
protected:
    QString read(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QTemporaryDir sourceDir, customDir, otherDir;
    ScriptedSavePanel panel;
    CapturedLog log;
};

QStringList orderedSubset(const QStringList& lines, const QStringList& wanted) {
    QStringList found;
    qsizetype from = 0;
    for (const QString& want : wanted) {
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (lines[i] == want) {
                found.append(want);
                from = i + 1;
                break;
            }
        }
    }
    return found;
}

}  // namespace

TEST_P(AutoSaveTable, SavesOrAsks) {
    const SaveCase& c = GetParam();
    SecurityScopedBookmarkManager bookmarks(&settings.store(), [&] { return c.sandboxed; });
    queue.setBookmarkManager(&bookmarks);
    queue.setSandboxed(c.sandboxed);
    settings.store().setValue(u"saveLocation"_s, QString::fromUtf8(c.location));
    const QString nested = customDir.filePath(u"a/b"_s);
    switch (c.folder) {
        case Folder::none:
            break;
        case Folder::custom:
            bookmarks.createBookmark(customDir.path());
            break;
        case Folder::nestedCustom:
            settings.store().setValue(u"customFolderURL"_s, nested);
            break;
        case Folder::brokenCustom: {
            // A folder below a plain file can never be made.
            QFile file(customDir.filePath(u"file"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            settings.store().setValue(u"customFolderURL"_s, customDir.filePath(u"file/sub"_s));
            break;
        }
    }
    // The source's folder already holds photo.svg.
    QFile existing(sourceDir.filePath(u"photo.svg"_s));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    add(0);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    const ProcessingTaskPtr task = queue.tasks()[0];
    const QString preserved = otherDir.filePath(u"kept.svg"_s);
    if (c.preserved) {
        QFile old(preserved);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        task->setPreservedSavePath(QUrl::fromLocalFile(preserved));
    }
    const QString chosen = otherDir.filePath(u"chosen.svg"_s);
    if (c.panelAnswers) panel.autoAnswer = *c.panelAnswers ? std::optional<QString>(chosen) : std::nullopt;

    QFuture<AsyncImageProcessingQueue::SaveOutcome> saving = queue.autoSave(svg, task, u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    const AsyncImageProcessingQueue::SaveOutcome outcome = saving.result();

    if (c.panelAnswers) {
        ASSERT_EQ(panel.requests.size(), 1);
        EXPECT_EQ(panel.requests[0].directory, sourceDir.path());
        // A folder that refused the write is named, with the reason.
        if (c.folder == Folder::brokenCustom)
            EXPECT_TRUE(panel.requests[0].message.startsWith(u"Plumet cannot save into \u201C"_s +
                                                             customDir.filePath(u"file/sub"_s)))
                << panel.requests[0].message.toStdString();
        else
            EXPECT_EQ(panel.requests[0].message, u"Choose where to save the converted file"_s);
    } else {
        EXPECT_TRUE(panel.requests.isEmpty());
    }
    QString expected;
    switch (c.savedTo) {
        case Where::nothing:
            break;
        case Where::source:
            expected = sourceDir.filePath(u"photo (1).svg"_s);
            break;
        case Where::custom:
            expected = customDir.filePath(u"photo.svg"_s);
            break;
        case Where::nestedCustom:
            expected = QDir(nested).filePath(u"photo.svg"_s);
            break;
        case Where::chosen:
            expected = chosen;
            break;
        case Where::preserved:
            expected = preserved;
            break;
    }
    if (expected.isEmpty()) {
        EXPECT_FALSE(outcome.savedPath);
    } else {
        EXPECT_EQ(outcome.savedPath, QUrl::fromLocalFile(expected));
        EXPECT_EQ(read(expected), QString::fromUtf8(svg));
    }
    // The table is made before the application sets the locale: the
    // system's text is read now.
    std::optional<QString> expectedError = c.saveError;
    if (expectedError) expectedError->replace(u"{ENOTDIR}"_s, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_EQ(outcome.saveError, expectedError);
    EXPECT_EQ(read(sourceDir.filePath(u"photo.svg"_s)), u"old"_s);
    const QStringList lines = log.texts(u"plumet.queue"_s);
    EXPECT_EQ(orderedSubset(lines, c.logged), c.logged) << lines.join(u'\n').toStdString();
}

const QString cancelled = u"Save cancelled. Use 'Save Now' to save the file."_s;
const QString notSaved = u"File not saved. Use 'Save Now' button when ready."_s;
const QStringList fallbackLines = {u"Error domain: POSIX"_s,
                                   u"All automatic save options failed - showing save panel..."_s};

INSTANTIATE_TEST_SUITE_P(
    Table, AutoSaveTable,
    testing::Values(
        SaveCase{"outsideAlongside",
                 false,
                 "alongside",
                 Folder::none,
                 false,
                 std::nullopt,
                 Where::source,
                 std::nullopt,
                 {u"Auto-saved SVG to: <private>"_s}},
        SaveCase{"outsideCustomSandboxWaysNotTaken",
                 false,
                 "custom",
                 Folder::custom,
                 false,
                 std::nullopt,
                 Where::custom,
                 std::nullopt,
                 {u"Auto-saved SVG to: <private>"_s}},
        SaveCase{"outsideNestedFolderIsCreated",
                 false,
                 "custom",
                 Folder::nestedCustom,
                 false,
                 std::nullopt,
                 Where::nestedCustom,
                 std::nullopt,
                 {}},
        SaveCase{
            "outsideAskCancelled", false, "ask", Folder::none, false, false, Where::nothing, cancelled, {}},
        SaveCase{
            "outsideAskChosen", false, "ask", Folder::none, false, true, Where::chosen, std::nullopt, {}},
        SaveCase{"outsideWriteFails",
                 false,
                 "custom",
                 Folder::brokenCustom,
                 false,
                 false,
                 Where::nothing,
                 // The question named the folder's reason; the row keeps it
                 // (the system's text, in the locale the test runs under).
                 u"{ENOTDIR}. "_s + notSaved,
                 {u"Error domain: POSIX"_s, u"Error code: 20"_s,
                  u"All automatic save options failed - showing save panel..."_s}},
        SaveCase{"outsideWriteFailsPanelChosen", false, "custom", Folder::brokenCustom, false, true,
                 Where::chosen, std::nullopt, fallbackLines},
        SaveCase{"outsidePreservedPathIsReplaced",
                 false,
                 "ask",
                 Folder::none,
                 true,
                 true,
                 Where::chosen,
                 std::nullopt,
                 {}},
        SaveCase{"preservedPathWrittenOver",
                 false,
                 "alongside",
                 Folder::none,
                 true,
                 std::nullopt,
                 Where::preserved,
                 std::nullopt,
                 {}},
        SaveCase{"sandboxCustomWithoutFolder",
                 true,
                 "custom",
                 Folder::none,
                 false,
                 false,
                 Where::nothing,
                 notSaved,
                 {u"No valid bookmark for custom folder"_s, u"Error domain: POSIX"_s, u"Error code: 13"_s,
                  u"All automatic save options failed - showing save panel..."_s}},
        SaveCase{"sandboxCustom",
                 true,
                 "custom",
                 Folder::custom,
                 false,
                 std::nullopt,
                 Where::custom,
                 std::nullopt,
                 {u"Auto-saved SVG to custom folder: <private>"_s}},
        SaveCase{"sandboxAlongside",
                 true,
                 "alongside",
                 Folder::none,
                 false,
                 std::nullopt,
                 Where::source,
                 std::nullopt,
                 {u"Auto-saved SVG successfully"_s}},
        SaveCase{
            "sandboxAskCancelled", true, "ask", Folder::none, false, false, Where::nothing, cancelled, {}},
        SaveCase{"sandboxPreservedPath",
                 true,
                 "downloads",
                 Folder::none,
                 true,
                 std::nullopt,
                 Where::preserved,
                 std::nullopt,
                 {u"Auto-saved SVG to: <private>"_s}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(AutoSaveTable, TheAskDialogOffersTheChosenName) {
    settings.store().setValue(u"saveLocation"_s, u"ask"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    QFile existing(sourceDir.filePath(u"photo.svg"_s));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    panel.autoAnswer = std::optional<QString>();
    auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests[0].suggestedName, u"photo (1).svg"_s);
}

// The file is written and flushed off the GUI thread, which goes on with
// other work meanwhile: the save finishes only once the event loop runs.
TEST_F(AutoSaveTable, TheWriteLeavesTheGuiThreadFree) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    EXPECT_FALSE(saving.isFinished());
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    const QString expected = sourceDir.filePath(u"photo.svg"_s);
    EXPECT_EQ(saving.result().savedPath, QUrl::fromLocalFile(expected));
    EXPECT_EQ(read(expected), QString::fromUtf8(svg));
    EXPECT_TRUE(panel.requests.isEmpty());
}

// The worker waits for its save, so the save never queues behind
// low-priority work: with every such thread busy it still finishes.
TEST_F(AutoSaveTable, TheWriteDoesNotWaitForLowPriorityWork) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    PoolBlocker lowPriority(TaskPools::utility());
    auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    const bool finished = QTest::qWaitFor([&] { return saving.isFinished(); }, 20000);
    lowPriority.release();
    ASSERT_TRUE(finished);
    EXPECT_EQ(saving.result().savedPath, QUrl::fromLocalFile(sourceDir.filePath(u"photo.svg"_s)));
}

// The flush that makes a saved name lasting runs apart from the save; one
// still queued when quitting drains the pools runs then, once.
TEST_F(AutoSaveTable, AFlushStillQueuedAtQuitStillRuns) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    // Shared: a flush left from an earlier test may be telling of its own folder.
    const auto flushes = std::make_shared<std::atomic<int>>(0);
    setFolderSyncObserver([flushes, mine = sourceDir.path()](const QString& folder) {
        if (folder == mine) ++*flushes;
    });
    struct Unobserve {
        ~Unobserve() { setFolderSyncObserver({}); }
    } unobserve;
    auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    // The file is written first; then every thread is busy, so the flush
    // queued once the name is given waits.
    PoolBlocker busy(TaskPools::userInitiated());
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    EXPECT_EQ(saving.result().savedPath, QUrl::fromLocalFile(sourceDir.filePath(u"photo.svg"_s)));
    EXPECT_EQ(*flushes, 0);
    busy.releaseWhenCleared();
    TaskPools::waitForAll();
    EXPECT_EQ(*flushes, 1);
}

// Run in a child process of its own (see the test below): the quit stops a
// running conversion whose SVG is already written under a temporary name;
// the file still gets its name. One whose write still waits for a thread
// (its conversion's token cancelled by the quit, as the quit cancels every
// conversion's) is written all the same: a save begun before the quit is
// never dropped. One whose task the user cancelled and queued again while
// its write waited writes none.
TEST_F(AutoSaveTable, DISABLED_AFileWrittenBeforeTheQuitKeepsItsNameInAChild) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"written.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"queued.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"again.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    for (const ProcessingTaskPtr& task : queue.tasks()) task->start();
    const ProcessingTaskPtr again = queue.tasks()[2];
    auto written = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    TaskPools::userInitiated()->waitForDone();  // written; its name not given yet
    PoolBlocker busy(TaskPools::userInitiated());
    const CancelToken queuedToken, againToken;
    auto queued = queue.autoSave(svg, queue.tasks()[1], u"Balanced"_s, queuedToken);
    auto cancelled = queue.autoSave(svg, again, u"Balanced"_s, againToken);
    busy.releaseWhenCleared();
    // Cancelled by the user, then queued again, before the quit.
    againToken.cancel();
    again->fail(std::make_exception_ptr(UserCancelledError()));
    again->setState(ProcessingState::queued);

    TaskPools::beginQuit();
    queuedToken.cancel();
    queue.cancelAll();
    TaskPools::finishAtQuit();
    EXPECT_TRUE(written.isFinished());
    EXPECT_EQ(read(sourceDir.filePath(u"written.svg"_s)), QString::fromUtf8(svg));
    ASSERT_TRUE(queued.isFinished());
    const std::optional<AsyncImageProcessingQueue::SaveOutcome> made = TaskPools::resultOf(queued);
    ASSERT_TRUE(made) << "the write waiting for a thread was dropped";
    EXPECT_EQ(made->savedPath, QUrl::fromLocalFile(sourceDir.filePath(u"queued.svg"_s)));
    EXPECT_EQ(read(sourceDir.filePath(u"queued.svg"_s)), QString::fromUtf8(svg));
    ASSERT_TRUE(cancelled.isFinished());
    const std::optional<AsyncImageProcessingQueue::SaveOutcome> notMade = TaskPools::resultOf(cancelled);
    ASSERT_TRUE(notMade);
    EXPECT_TRUE(notMade->dropped);
    EXPECT_EQ(QDir(sourceDir.path()).entryList(QDir::Files), (QStringList{u"queued.svg"_s, u"written.svg"_s}))
        << "no temporary file is left";
    EXPECT_EQ(queue.unsavedAtQuit(), 1) << "the one queued again";
}

TEST_F(AutoSaveTable, AFileWrittenBeforeTheQuitKeepsItsName) {
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "AutoSaveTable.DISABLED_AFileWrittenBeforeTheQuitKeepsItsNameInAChild", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST_F(AutoSaveTable, TwoTasksNeedingTheDialogGetOneAfterTheOther) {
    settings.store().setValue(u"saveLocation"_s, u"ask"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"a.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"b.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    auto first = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    auto second = queue.autoSave(svg, queue.tasks()[1], u"Balanced"_s);
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests[0].suggestedName, u"a.svg"_s);
    panel.answer(otherDir.filePath(u"a.svg"_s));
    ASSERT_TRUE(settle([&] { return panel.requests.size() == 2; }));
    EXPECT_EQ(panel.requests[1].suggestedName, u"b.svg"_s);
    panel.answer(std::nullopt);
    ASSERT_TRUE(settle([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(first.result().savedPath, QUrl::fromLocalFile(otherDir.filePath(u"a.svg"_s)));
    EXPECT_EQ(second.result().saveError, u"Save cancelled. Use 'Save Now' to save the file."_s);
}

namespace {

class FailingFolder : public testing::Test, public QueueFixture {
protected:
    // Ten finished images whose custom folder can never be made (below a
    // plain file: fails even for root), all saving at once.
    QList<QFuture<AsyncImageProcessingQueue::SaveOutcome>> saveTen() {
        QFile file(customDir.filePath(u"file"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        settings.store().setValue(u"saveLocation"_s, u"custom"_s);
        settings.store().setValue(u"customFolderURL"_s, customDir.filePath(u"file/sub"_s));
        queue.setBookmarkManager(&bookmarks);
        QList<QUrl> sources;
        for (int i = 0; i < 10; ++i)
            sources << QUrl::fromLocalFile(sourceDir.filePath(u"image%1.png"_s.arg(i)));
        queue.addTasks(sources, ConversionSettings::defaults(), u"Balanced"_s, false);
        QList<QFuture<AsyncImageProcessingQueue::SaveOutcome>> saving;
        for (const ProcessingTaskPtr& task : queue.tasks())
            saving << queue.autoSave(svg, task, u"Balanced"_s);
        return saving;
    }
    bool allFinished(const QList<QFuture<AsyncImageProcessingQueue::SaveOutcome>>& saving) {
        return settle([&] {
            return std::all_of(saving.begin(), saving.end(), [](const auto& f) { return f.isFinished(); });
        });
    }

    QTemporaryDir sourceDir, customDir, otherDir;
    SecurityScopedBookmarkManager bookmarks{&settings.store(), [] { return false; }};
    ScriptedSavePanel panel;
};

}  // namespace

// Ten images into a folder that cannot take them: one question, naming the
// folder and the reason; the folder chosen takes all ten.
TEST_F(FailingFolder, TenImagesAskOnceAndTheChosenFolderTakesThemAll) {
    const auto saving = saveTen();
    ASSERT_TRUE(settle([&] { return !panel.requests.isEmpty(); }));
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_TRUE(panel.requests[0].message.contains(customDir.filePath(u"file/sub"_s)))
        << panel.requests[0].message.toStdString();
    // The file whose write failed first asks, under its own name.
    panel.answer(otherDir.filePath(panel.requests[0].suggestedName));
    ASSERT_TRUE(allFinished(saving));
    EXPECT_EQ(panel.requests.size(), 1);
    for (int i = 0; i < 10; ++i) {
        const QString expected = otherDir.filePath(u"image%1.svg"_s.arg(i));
        EXPECT_EQ(saving[i].result().savedPath, QUrl::fromLocalFile(expected)) << i;
        EXPECT_TRUE(QFile::exists(expected)) << i;
    }
}

TEST_F(FailingFolder, CancellingTheOneQuestionKeepsAllUnsaved) {
    const auto saving = saveTen();
    ASSERT_TRUE(settle([&] { return !panel.requests.isEmpty(); }));
    ASSERT_EQ(panel.requests.size(), 1);
    panel.answer(std::nullopt);
    ASSERT_TRUE(allFinished(saving));
    EXPECT_EQ(panel.requests.size(), 1);
    for (const auto& each : saving) {
        EXPECT_FALSE(each.result().savedPath);
        EXPECT_TRUE(
            each.result().saveError->endsWith(u". File not saved. Use 'Save Now' button when ready."_s))
            << each.result().saveError->toStdString();
    }
}

// While the save-permission sheet waits for its answer nothing is written;
// released, the saves follow the location stored by then.
TEST_F(FailingFolder, HeldSavesWaitForTheAnswerAndFollowIt) {
    QTemporaryDir chosen;
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"a.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.holdAutoSaves(true);
    const auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    // The GUI thread goes on: nothing may be written meanwhile.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(saving.isFinished());
    EXPECT_FALSE(QFile::exists(sourceDir.filePath(u"a.svg"_s)));
    queue.setBookmarkManager(&bookmarks);
    bookmarks.createBookmark(chosen.path());
    settings.store().setValue(u"saveLocation"_s, u"custom"_s);
    queue.holdAutoSaves(false);
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    EXPECT_EQ(saving.result().savedPath, QUrl::fromLocalFile(chosen.filePath(u"a.svg"_s)));
    EXPECT_FALSE(QFile::exists(sourceDir.filePath(u"a.svg"_s)));
}

// However many saves wait for the answer, each goes on once it is given.
TEST_F(FailingFolder, EveryHeldSaveGoesOnOnceReleased) {
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"a.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"b.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"c.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.holdAutoSaves(true);
    QList<QFuture<AsyncImageProcessingQueue::SaveOutcome>> saving;
    for (const ProcessingTaskPtr& task : queue.tasks()) saving << queue.autoSave(svg, task, u"Balanced"_s);
    QCoreApplication::processEvents();
    queue.holdAutoSaves(false);
    ASSERT_TRUE(allFinished(saving));
    for (const char16_t* name : {u"a.svg", u"b.svg", u"c.svg"})
        EXPECT_TRUE(QFile::exists(sourceDir.filePath(QString::fromUtf16(name))));
}

// 24 images into a folder whose disk fills up: one question naming the
// folder and the reason, no empty or cut file and no temporary file left,
// and each row keeps the reason it was not saved.
TEST_F(FailingFolder, TwentyFourImagesIntoAFullFolderAskOnce) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    setAtomicWriteFault([prefix = sourceDir.path() + u'/'](AtomicWriteStep step, const QString& path) {
        return step == AtomicWriteStep::write && path.startsWith(prefix) ? ENOSPC : 0;
    });
    QList<QUrl> sources;
    for (int i = 0; i < 24; ++i) sources << QUrl::fromLocalFile(sourceDir.filePath(u"image%1.png"_s.arg(i)));
    queue.addTasks(sources, ConversionSettings::defaults(), u"Balanced"_s, false);
    QList<QFuture<AsyncImageProcessingQueue::SaveOutcome>> saving;
    for (const ProcessingTaskPtr& task : queue.tasks()) saving << queue.autoSave(svg, task, u"Balanced"_s);
    struct Unfault {
        ~Unfault() { setAtomicWriteFault({}); }
    } unfault;
    ASSERT_TRUE(settle([&] { return !panel.requests.isEmpty(); }));
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_TRUE(panel.requests[0].message.contains(sourceDir.path()));
    EXPECT_TRUE(panel.requests[0].message.contains(full)) << panel.requests[0].message.toStdString();
    panel.answer(std::nullopt);
    ASSERT_TRUE(allFinished(saving));
    EXPECT_EQ(panel.requests.size(), 1);
    for (const auto& each : saving) {
        EXPECT_FALSE(each.result().savedPath);
        EXPECT_EQ(each.result().saveError, full + u". File not saved. Use 'Save Now' button when ready."_s);
    }
    EXPECT_TRUE(
        QDir(sourceDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Output names of 248 to 255 bytes are written, free and numbered, and
// keep their extension.
// Run in a child process of its own (see below): the quit stops three
// conversions: one whose SVG is written, one whose write failed (a plain
// file took its folder's place) and one still queued. The failed one asks
// nothing, as the quit goes on, and keeps no file; two have none.
TEST_F(FailingFolder, DISABLED_AFailedWriteAtTheQuitAsksNothingInAChild) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    QFile blocker(sourceDir.filePath(u"gone"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"written.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"gone/failed.png"_s)),
                    QUrl::fromLocalFile(sourceDir.filePath(u"queued.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    const ProcessingTaskPtr written = queue.tasks()[0], failed = queue.tasks()[1];
    written->start();
    failed->start();
    const auto writing = queue.autoSave(svg, written, u"Balanced"_s);
    const auto failing = queue.autoSave(svg, failed, u"Balanced"_s);
    TaskPools::userInitiated()->waitForDone();  // one written, one failed; neither told yet

    TaskPools::beginQuit();
    queue.cancelAll();
    TaskPools::finishAtQuit();
    EXPECT_TRUE(panel.requests.isEmpty()) << "asked: " << panel.requests.value(0).message.toStdString();
    ASSERT_TRUE(failing.isFinished());
    EXPECT_TRUE(failing.result().dropped);
    ASSERT_TRUE(writing.isFinished());
    EXPECT_EQ(writing.result().savedPath, QUrl::fromLocalFile(sourceDir.filePath(u"written.svg"_s)));
    EXPECT_EQ(queue.unsavedAtQuit(), 2);
}

TEST_F(FailingFolder, AFailedWriteAtTheQuitAsksNothing) {
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "FailingFolder.DISABLED_AFailedWriteAtTheQuitAsksNothingInAChild", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST_F(AutoSaveTable, LongNamesAreWrittenFreeAndNumbered) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    for (const int bytes : {248, 249, 250, 255}) {
        SCOPED_TRACE(bytes);
        const QString stem = QString(bytes - 4, QChar(u'a' + bytes % 26));
        queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(stem + u".png"_s))},
                       ConversionSettings::defaults(), u"Balanced"_s, false);
        const ProcessingTaskPtr task = queue.tasks().constLast();
        for (int round = 0; round < 2; ++round) {
            auto saving = queue.autoSave(svg, task, u"Balanced"_s);
            ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
            ASSERT_TRUE(saving.result().savedPath)
                << saving.result().saveError.value_or(QString()).toStdString();
            const QString name = saving.result().savedPath->fileName();
            EXPECT_EQ(name.toUtf8().size(), round == 0 ? bytes : std::min(bytes + 4, 255));
            EXPECT_TRUE(name.endsWith(round == 0 ? u".svg"_s : u" (1).svg"_s)) << name.toStdString();
            EXPECT_EQ(read(saving.result().savedPath->toLocalFile()), QString::fromUtf8(svg));
        }
    }
    EXPECT_TRUE(panel.requests.isEmpty());
}

namespace {

// Files under their final names in `folder` whose size is not `whole`'s.
QStringList cutFiles(const QString& folder, qint64 whole) {
    QStringList cut;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot))
        if (QFileInfo(QDir(folder).filePath(name)).size() != whole) cut << name;
    return cut;
}

}  // namespace

// Two images of one name finishing at once: each file takes its name only
// when it is whole, the later one the next number; nobody looking at the
// folder meanwhile sees an empty file.
TEST_F(AutoSaveTable, TwoSavesOfOneNameTakeTwoNamesAndNoEmptyFileIsEverSeen) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    const QUrl source = QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s));
    queue.addTasks({source, source}, ConversionSettings::defaults(), u"Balanced"_s, false);
    std::mutex seenLock;
    QStringList seenCut;
    setAtomicWriteFault([&, folder = sourceDir.path()](AtomicWriteStep, const QString&) {
        const QStringList cut = cutFiles(folder, svg.size());
        const std::lock_guard lock(seenLock);
        seenCut << cut;
        return 0;
    });
    struct Unfault {
        ~Unfault() { setAtomicWriteFault({}); }
    } unfault;
    auto first = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    auto second = queue.autoSave(svg, queue.tasks()[1], u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return first.isFinished() && second.isFinished(); }));
    QStringList names{first.result().savedPath.value_or(QUrl()).fileName(),
                      second.result().savedPath.value_or(QUrl()).fileName()};
    names.sort();
    EXPECT_EQ(names, (QStringList{u"photo (1).svg"_s, u"photo.svg"_s}));
    EXPECT_TRUE(seenCut.isEmpty()) << seenCut.join(u", "_s).toStdString();
    EXPECT_TRUE(cutFiles(sourceDir.path(), svg.size()).isEmpty());
    EXPECT_EQ(QDir(sourceDir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"photo (1).svg"_s, u"photo.svg"_s}));
    EXPECT_TRUE(panel.requests.isEmpty());
}

// A failure (a crash, say) before the finished file takes its name leaves
// nothing under that name at any moment, nor a temporary file.
TEST_F(AutoSaveTable, AFailureBeforeTheNameIsTakenLeavesNothingUnderIt) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    panel.autoAnswer = std::optional<QString>();
    for (const AtomicWriteStep failing : {AtomicWriteStep::sync, AtomicWriteStep::claim}) {
        SCOPED_TRACE(int(failing));
        queue.clearAll();
        queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))},
                       ConversionSettings::defaults(), u"Balanced"_s, false);
        std::atomic<bool> seenUnderTheName = false;
        const QString name = sourceDir.filePath(u"photo.svg"_s);
        setAtomicWriteFault([&, failing, name](AtomicWriteStep step, const QString&) {
            if (QFileInfo::exists(name)) seenUnderTheName = true;
            return step == failing ? EIO : 0;
        });
        auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
        const bool finished = settle([&] { return saving.isFinished(); });
        setAtomicWriteFault({});
        ASSERT_TRUE(finished);
        EXPECT_FALSE(saving.result().savedPath);
        EXPECT_EQ(saving.result().saveError, u"File not saved. Use 'Save Now' button when ready."_s);
        EXPECT_FALSE(seenUnderTheName);
        EXPECT_TRUE(QDir(sourceDir.path())
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

// A kept file the user made read-only is not written over when the image is
// converted again: the save dialog asks about this file alone (its folder
// takes others), and the file keeps its bytes.
TEST_F(AutoSaveTable, AProtectedKeptFileIsNotReplaced) {
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    queue.addTasks({QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s))}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    const QString kept = otherDir.filePath(u"kept.svg"_s);
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("<svg>kept</svg>");
    old.close();
    ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    queue.tasks()[0]->setPreservedSavePath(QUrl::fromLocalFile(kept));
    panel.autoAnswer = std::optional<QString>();
    auto saving = queue.autoSave(svg, queue.tasks()[0], u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    EXPECT_FALSE(saving.result().savedPath);
    EXPECT_EQ(saving.result().saveError, u"File not saved. Use 'Save Now' button when ready."_s);
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests[0].message, u"Choose where to save the converted file"_s);
    EXPECT_EQ(read(kept), u"<svg>kept</svg>"_s);
    EXPECT_TRUE(log.texts(u"plumet.queue"_s)
                    .contains(u"Direct write failed: "_s + QString::fromLocal8Bit(std::strerror(EACCES))));
    EXPECT_EQ(QDir(otherDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"kept.svg"_s});
}
