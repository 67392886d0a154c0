#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

#include "core/mainwindow/ActionsTestSupport.h"
#include "mainwindow/MainBatchActions.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/ResultActions.h"
#include "mainwindow/ResultsListModel.h"

using namespace Qt::StringLiterals;

namespace {

class ResultActionsTest : public ::testing::Test {
protected:
    QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A finished task whose source sits in the temporary folder.
    ProcessingTaskPtr finishedTask(const QString& name, const QByteArray& svg) {
        fx.queue.addTasks({QUrl::fromLocalFile(temp.filePath(name))}, ConversionSettings::defaults(),
                          u"Balanced"_s, false);
        const ProcessingTaskPtr task = fx.queue.tasks().last();
        completeTask(fx.queue, task, resultFor(*task, 1000, svg));
        return task;
    }

    QueueFixture fx;
    QTemporaryDir temp;
    ScriptedExportPanels panels;
    ExportCoordinator coordinator{
        ExportCoordinator::Services{&fx.queue, nullptr, nullptr, &fx.settings.store()}};
};

TEST_F(ResultActionsTest, StandardSaveAsWritesTheBytesAndBecomesTheSavedFile) {
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- \xC3\xA9 --></svg>";
    const ProcessingTaskPtr task = finishedTask(u"logo.png"_s, svg);
    task->modifyResult([](ProcessedImage& r) { r.saveError = u"Disk full"_s; });

    auto future = ResultActions::exportTask(task, fx.queue, panels, coordinator);
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_FALSE(panels.requests[0].folder);
    EXPECT_EQ(panels.requests[0].suggestedName, u"logo.svg"_s);
    EXPECT_EQ(panels.requests[0].directory, QDir(temp.path()).absolutePath());
    EXPECT_EQ(panels.requests[0].profile, std::nullopt);

    const QString target = temp.filePath(u"chosen.svg"_s);
    panels.answer(0, ExportPanelOutcome::chosen(target, ExportProfile::standard));
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    EXPECT_EQ(future.result(), std::nullopt);
    EXPECT_EQ(readFile(target), svg);
    EXPECT_EQ(task->result()->savedPath, QUrl::fromLocalFile(target));
    EXPECT_EQ(task->result()->saveError, std::nullopt);
}

TEST_F(ResultActionsTest, SaveAsUpdatesTheTaskActedOnNotItsTwin) {
    const ProcessingTaskPtr first = finishedTask(u"same.png"_s, "<svg>1</svg>");
    const ProcessingTaskPtr second = finishedTask(u"same.png"_s, "<svg>2</svg>");
    auto future = ResultActions::exportTask(second, fx.queue, panels, coordinator);
    const QString target = temp.filePath(u"two.svg"_s);
    panels.answer(0, ExportPanelOutcome::chosen(target, ExportProfile::standard));
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    EXPECT_EQ(second->result()->savedPath, QUrl::fromLocalFile(target));
    EXPECT_EQ(first->result()->savedPath, std::nullopt);
    EXPECT_EQ(readFile(target), QByteArray("<svg>2</svg>"));
}

TEST_F(ResultActionsTest, FailedWriteGivesTheErrorTextAndKeepsTheResult) {
    const ProcessingTaskPtr task = finishedTask(u"logo.png"_s, "<svg/>");
    auto future = ResultActions::exportTask(task, fx.queue, panels, coordinator);
    panels.answer(0,
                  ExportPanelOutcome::chosen(temp.filePath(u"missing/dir/x.svg"_s), ExportProfile::standard));
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    ASSERT_TRUE(future.result().has_value());
    EXPECT_FALSE(future.result()->isEmpty());
    EXPECT_EQ(task->result()->savedPath, std::nullopt);
}

TEST_F(ResultActionsTest, CancelledOrUnfinishedDoesNothing) {
    const ProcessingTaskPtr task = finishedTask(u"logo.png"_s, "<svg/>");
    auto cancelled = ResultActions::exportTask(task, fx.queue, panels, coordinator);
    panels.answer(0, ExportPanelOutcome::cancelled());
    ASSERT_TRUE(QueueFixture::settle([&] { return cancelled.isFinished(); }));
    EXPECT_EQ(cancelled.result(), std::nullopt);

    fx.add(1);
    auto queued = ResultActions::exportTask(fx.queue.tasks().last(), fx.queue, panels, coordinator);
    EXPECT_TRUE(queued.isFinished());
    EXPECT_EQ(panels.requests.size(), 1);
}

TEST_F(ResultActionsTest, OtherProfilesGoToTheCoordinator) {
    const ProcessingTaskPtr task = finishedTask(u"logo.svg"_s, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // An SVG source exports its own SVG in any profile: no trace needed.
    QFile(temp.filePath(u"logo.svg"_s)).open(QIODevice::WriteOnly);
    auto future = ResultActions::exportTask(task, fx.queue, panels, coordinator);
    const QString target = temp.filePath(u"logo-cut.svg"_s);
    panels.answer(0, ExportPanelOutcome::chosen(target, ExportProfile::cutFile));
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    EXPECT_EQ(future.result(), std::nullopt);
    EXPECT_TRUE(coordinator.isExporting() || !coordinator.exportedURLs().isEmpty());
    ASSERT_TRUE(QueueFixture::settle([&] { return !coordinator.isExporting(); }));
    EXPECT_EQ(coordinator.exportedURLs(), QList<QUrl>{QUrl::fromLocalFile(target)});
    EXPECT_EQ(task->result()->savedPath, std::nullopt);
}

TEST_F(ResultActionsTest, CopiesOnlyValidUtf8) {
    plumet::test::ensureGuiApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"before"_s);
    const ProcessingTaskPtr bad = finishedTask(u"bad.png"_s, QByteArray("<svg>\xFF\xFE</svg>"));
    EXPECT_FALSE(ResultActions::copySVGCode(*bad, clipboard));
    EXPECT_EQ(clipboard->text(), u"before"_s);

    fx.add(1);
    EXPECT_FALSE(ResultActions::copySVGCode(*fx.queue.tasks().last(), clipboard));

    const ProcessingTaskPtr good = finishedTask(u"good.png"_s, "<svg>\xC3\xA9</svg>");
    EXPECT_TRUE(ResultActions::copySVGCode(*good, clipboard));
    EXPECT_EQ(clipboard->text(), u"<svg>\u00e9</svg>"_s);
}

TEST_F(ResultActionsTest, QuickLookUsesTheSavedFileElseACopy) {
    const ProcessingTaskPtr task = finishedTask(u"my logo.png"_s, "<svg/>");
    const QString copies = temp.filePath(u"QuickLook"_s);
    EXPECT_EQ(ResultActions::quickLookURL(fx.queue.tasks(), QUuid::createUuid(), copies), std::nullopt);
    const auto copy = ResultActions::quickLookURL(fx.queue.tasks(), task->id(), copies);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->toLocalFile().endsWith(u"-my_logo.svg"_s));
    EXPECT_TRUE(QFileInfo(copy->toLocalFile())
                    .fileName()
                    .startsWith(task->result()->id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));

    const QString saved = temp.filePath(u"saved.svg"_s);
    QFile(saved).open(QIODevice::WriteOnly);
    task->modifyResult([&](ProcessedImage& r) { r.savedPath = QUrl::fromLocalFile(saved); });
    EXPECT_EQ(ResultActions::quickLookURL(fx.queue.tasks(), task->id(), copies), QUrl::fromLocalFile(saved));
    EXPECT_EQ(ResultActions::containingFolder(QUrl::fromLocalFile(saved)), QUrl::fromLocalFile(temp.path()));
}

class MainBatchActionsTest : public ResultActionsTest {
protected:
    MainBatchActions actions{fx.queue, coordinator, fx.settings.store(),
                             MainBatchActions::Hooks{[] { return ConversionSettings::defaults(); },
                                                     [this] { offer = false; }, [this] { ++sounds; }},
                             &panels};
    bool offer = true;
    int sounds = 0;
};

TEST_F(MainBatchActionsTest, ReprocessAllTakesOnlyCompletedTasks) {
    fx.add(3);
    const auto tasks = fx.queue.tasks();
    completeTask(fx.queue, tasks[0]);
    failTask(fx.queue, tasks[1]);
    failTask(fx.queue, tasks[2]);
    fx.settings.store().setValue(u"conversionPreset"_s, u"Logo"_s);

    actions.reprocessAll();

    EXPECT_EQ(tasks[0]->state(), ProcessingState::queued);
    EXPECT_EQ(tasks[0]->presetName(), u"Logo"_s);
    EXPECT_EQ(tasks[1]->state(), ProcessingState::failed);
    EXPECT_EQ(sounds, 1);
    EXPECT_FALSE(offer);
}

TEST_F(MainBatchActionsTest, ReprocessAllWithOnlyFailedTasksDoesNothing) {
    fx.add(2);
    failTask(fx.queue, fx.queue.tasks()[0]);
    failTask(fx.queue, fx.queue.tasks()[1]);
    actions.reprocessAll();
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(offer);
    EXPECT_EQ(fx.queue.failedCount(), 2);
}

TEST_F(MainBatchActionsTest, ReprocessOnePlaysAndKeepsTheOffer) {
    const ProcessingTaskPtr task = finishedTask(u"a.png"_s, "<svg/>");
    actions.reprocess(task);
    EXPECT_EQ(task->state(), ProcessingState::queued);
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(offer);
}

TEST_F(MainBatchActionsTest, ExportAllExportsTheTasksCompletedWhenThePanelOpened) {
    for (const QString& name : {u"a.svg"_s, u"b.svg"_s, u"c.svg"_s}) finishedTask(name, "<svg/>");
    fx.add(1);
    const ProcessingTaskPtr late = fx.queue.tasks().last();

    auto future = actions.exportAll();
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_TRUE(panels.requests[0].folder);
    EXPECT_EQ(panels.requests[0].count, 3);
    EXPECT_EQ(panels.requests[0].profile, std::nullopt);

    completeTask(fx.queue, late);
    const QString out = temp.filePath(u"out"_s);
    QDir().mkpath(out);
    panels.answer(0, ExportPanelOutcome::chosen(out, ExportProfile::standard));
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    ASSERT_TRUE(coordinator.progress().has_value());
    EXPECT_EQ(coordinator.progress()->total, 3);
    ASSERT_TRUE(QueueFixture::settle([&] { return !coordinator.isExporting(); }));
    EXPECT_EQ(coordinator.exportedURLs().size(), 3);
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 3);
}

TEST_F(MainBatchActionsTest, ExportAllPassesTheMenusProfileAndIsIgnoredWhileExporting) {
    finishedTask(u"a.svg"_s, "<svg/>");
    actions.exportAll(ExportProfile::outline);
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_EQ(panels.requests[0].profile, ExportProfile::outline);
    panels.answer(0, ExportPanelOutcome::cancelled());

    ASSERT_TRUE(coordinator.start(fx.queue.tasks(), ExportProfile::standard,
                                  ExportCoordinator::Destination::folder(temp.path())));
    actions.exportAll();
    EXPECT_EQ(panels.requests.size(), 1);
    ASSERT_TRUE(QueueFixture::settle([&] { return !coordinator.isExporting(); }));
}

TEST_F(MainBatchActionsTest, ExportIsOfferedFromTheFirstCompletedTask) {
    QSignalSpy spy(&actions, &MainBatchActions::canExportChanged);
    EXPECT_FALSE(actions.canExport());
    actions.exportAll();
    EXPECT_TRUE(panels.requests.isEmpty());
    finishedTask(u"a.png"_s, "<svg/>");
    EXPECT_TRUE(actions.canExport());
    ASSERT_EQ(spy.count(), 1);
    fx.queue.clearAll();
    EXPECT_FALSE(actions.canExport());
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace

namespace {

class MainViewModelActionsTest : public ResultActionsTest {
protected:
    void SetUp() override {
        MainViewModel::Services services;
        services.playUploadSound = [this] { ++sounds; };
        model = std::make_unique<MainViewModel>(fx.settings.store(), fx.queue, services);
        model->setExportServices(coordinator, &panels);
    }
    std::unique_ptr<MainViewModel> model;
    int sounds = 0;
};

TEST_F(MainViewModelActionsTest, ReprocessAllWithdrawsTheWindowsOffer) {
    fx.add(3);
    const auto tasks = fx.queue.tasks();
    completeTask(fx.queue, tasks[0]);
    failTask(fx.queue, tasks[1]);
    failTask(fx.queue, tasks[2]);
    model->setHasPendingSettingsChange(true);

    model->reprocessAll();

    EXPECT_EQ(tasks[0]->state(), ProcessingState::queued);
    EXPECT_EQ(sounds, 1);
    EXPECT_FALSE(model->hasPendingSettingsChange());
}

TEST_F(MainViewModelActionsTest, ExportAllUsesTheGivenPanels) {
    finishedTask(u"a.png"_s, "<svg/>");
    model->exportAll(ExportProfile::layered);
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_EQ(panels.requests[0].profile, ExportProfile::layered);
    EXPECT_EQ(panels.requests[0].count, 1);
}

TEST_F(MainViewModelActionsTest, ListExportTaskUsesTheSharedPanels) {
    const ProcessingTaskPtr task = finishedTask(u"logo.png"_s, "<svg/>");
    ExportPanels::setShared(&panels);
    auto future = ResultsListModel::exportTask(task, fx.queue);
    ExportPanels::setShared(nullptr);
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_EQ(panels.requests[0].suggestedName, u"logo.svg"_s);
    panels.answer(0, ExportPanelOutcome::cancelled());
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    EXPECT_EQ(future.result(), std::nullopt);
}

}  // namespace
