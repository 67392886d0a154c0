#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "core/batch/QueueTestSupport.h"
#include "mainwindow/ResultsListModel.h"

using namespace Qt::StringLiterals;

namespace {

class ResultsListModelTest : public testing::Test, public QueueFixture {
protected:
    ResultsListModelTest() {
        ResultsListModel::Hooks& hooks = model.hooks();
        hooks.selection = [this] { return selection; };
        hooks.setSelection = [this](const QSet<QUuid>& ids) { selection = ids; };
        hooks.onReprocess = [this](const ProcessingTaskPtr& task) { reprocessed.append(task->fileName()); };
        hooks.onReprocessAll = [this] { ++reprocessAllCalls; };
        hooks.openPreviewWindow = [this](const QUuid& id) { previews.append(id); };
        hooks.quickLook = [this](const QUuid& id) { quickLooks.append(id); };
    }

    // Tasks named t0…; each listed state is applied in order.
    void make(const QList<ProcessingState>& states) {
        for (ProcessingState state : states) {
            const qsizetype n = queue.tasks().size();
            queue.addTasks({QUrl::fromLocalFile(u"/pics/t%1.png"_s.arg(n))}, ConversionSettings::defaults(),
                           u"Balanced"_s, false);
            const ProcessingTaskPtr& task = queue.tasks().last();
            if (state == ProcessingState::completed)
                task->complete(ProcessedImage(task->sourceURL(), "<svg/>", std::nullopt, 10, 5, std::nullopt,
                                              u"Balanced"_s, ConversionSettings::defaults(), false,
                                              std::nullopt, std::nullopt));
            else if (state == ProcessingState::processing)
                task->start();
            else if (state == ProcessingState::failed)
                task->setState(ProcessingState::failed);
        }
        queue.refreshAggregatesNow();
    }
    QUuid id(int index) const { return queue.tasks().at(index)->id(); }
    static QStringList texts(const QList<ResultsListModel::MenuEntry>& menu) {
        QStringList lines;
        for (const auto& entry : menu) lines.append(entry.separator ? u"-"_s : entry.text);
        return lines;
    }

    ResultsListModel model{queue};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSet<QUuid> selection;
    QStringList reprocessed;
    int reprocessAllCalls = 0;
    QList<QUuid> previews;
    QList<QUuid> quickLooks;
};

}  // namespace

TEST_F(ResultsListModelTest, OneTaskMenusFollowTheTasksState) {
    make({ProcessingState::queued, ProcessingState::processing, ProcessingState::completed,
          ProcessingState::completed, ProcessingState::failed});
    queue.tasks().at(3)->modifyResult(
        [](ProcessedImage& image) { image.savedPath = QUrl::fromLocalFile(u"/o/t3.svg"_s); });
    const QStringList completedMenu = {u"Preview"_s,
                                       u"Quick Look"_s,
                                       u"-"_s,
                                       u"Re-vectorize with Current Preset"_s,
                                       u"Re-optimize SVG"_s,
                                       u"-"_s,
                                       u"Save As\u2026"_s,
                                       u"Copy SVG Code"_s,
                                       u"-"_s,
                                       u"Remove"_s};
    QStringList savedMenu = completedMenu;
    savedMenu.insert(6, u"Reveal in File Manager"_s);
    EXPECT_EQ(texts(model.contextMenu({id(0)})), QStringList{u"Remove"_s});
    EXPECT_EQ(texts(model.contextMenu({id(1)})), QStringList{u"Cancel and Remove"_s});
    EXPECT_EQ(texts(model.contextMenu({id(2)})), completedMenu);
    EXPECT_EQ(texts(model.contextMenu({id(3)})), savedMenu);
    EXPECT_EQ(model.contextMenu({id(3)}).at(6).url, QUrl::fromLocalFile(u"/o/t3.svg"_s));
    EXPECT_EQ(texts(model.contextMenu({id(4)})), QStringList{u"Remove"_s});
    EXPECT_TRUE(model.contextMenu({}).isEmpty());
    EXPECT_TRUE(model.menuTargets(-1).isEmpty()) << "empty space opens no menu";
}

TEST_F(ResultsListModelTest, SeveralTaskMenusCountCompletedTasksAndEveryId) {
    make({ProcessingState::completed, ProcessingState::failed, ProcessingState::failed,
          ProcessingState::failed});
    EXPECT_EQ(texts(model.contextMenu({id(0), id(1)})),
              (QStringList{u"Re-vectorize 1 Images with Current Preset"_s, u"-"_s, u"Remove 2 Images"_s}));
    EXPECT_EQ(texts(model.contextMenu({id(1), id(2), id(3)})), QStringList{u"Remove 3 Images"_s});
    const QUuid gone = QUuid::createUuid();
    EXPECT_EQ(texts(model.contextMenu({gone})), QStringList{u"Remove 1 Images"_s});

    // A stale id still counts; removing takes both ids out of the selection.
    selection = {id(1), gone, id(0)};
    const auto menu = model.contextMenu({id(1), gone});
    ASSERT_EQ(texts(menu), QStringList{u"Remove 2 Images"_s});
    const QUuid removed = id(1);
    model.perform(menu.last());
    EXPECT_EQ(selection, QSet<QUuid>{id(0)});
    for (const auto& task : queue.tasks()) EXPECT_NE(task->id(), removed);

    // Clicking an unselected row makes the menu for that row alone.
    selection = {id(0)};
    EXPECT_EQ(model.menuTargets(1), QSet<QUuid>{id(1)});
    EXPECT_EQ(model.menuTargets(0), QSet<QUuid>{id(0)});
}

TEST_F(ResultsListModelTest, KeysActOnTheSelectionAndOpenOnlyCompletedPreviews) {
    make({ProcessingState::completed, ProcessingState::processing, ProcessingState::completed});
    selection.clear();
    model.quickLookSelection();
    model.openPreviewOfSelection();
    EXPECT_TRUE(quickLooks.isEmpty());
    EXPECT_TRUE(previews.isEmpty());

    selection = {id(1)};
    model.openPreviewOfSelection();
    model.primaryAction({id(1)});
    EXPECT_TRUE(previews.isEmpty()) << "a running task has no preview";
    selection = {id(2)};
    model.openPreviewOfSelection();
    model.quickLookSelection();
    EXPECT_EQ(previews, QList<QUuid>{id(2)});
    EXPECT_EQ(quickLooks, QList<QUuid>{id(2)});

    // Ctrl+R: the selected completed tasks, else everything completed.
    selection = {id(1)};
    model.revectorizeSelection();
    EXPECT_EQ(reprocessAllCalls, 1);
    selection = {id(2), id(0), id(1)};
    model.revectorizeSelection();
    EXPECT_EQ(reprocessed, (QStringList{u"t0.png"_s, u"t2.png"_s}));
    EXPECT_EQ(reprocessAllCalls, 1);
    EXPECT_TRUE(model.canRevectorize());

    // Delete: every selected task leaves, the running one cancelled.
    EXPECT_TRUE(model.canDeleteSelection());
    model.deleteSelection();
    EXPECT_TRUE(queue.tasks().isEmpty());
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_FALSE(model.canDeleteSelection());
    EXPECT_FALSE(model.canRevectorize());
}

TEST_F(ResultsListModelTest, ANewlyFinishedResultIsSelectedOnlyWhenNothingIs) {
    make({ProcessingState::queued, ProcessingState::queued, ProcessingState::queued});
    const auto finish = [this](int index) {
        const ProcessingTaskPtr& task = queue.tasks().at(index);
        task->complete(ProcessedImage(task->sourceURL(), "<svg/>", std::nullopt, 10, 5, std::nullopt,
                                      u"Balanced"_s, ConversionSettings::defaults(), false, std::nullopt,
                                      std::nullopt));
    };
    finish(0);
    finish(1);
    queue.refreshAggregatesNow();
    EXPECT_EQ(selection, QSet<QUuid>{id(1)}) << "the last completed task of the list";
    finish(2);
    queue.refreshAggregatesNow();
    EXPECT_EQ(selection, QSet<QUuid>{id(1)}) << "a selection is kept";
}

TEST_F(ResultsListModelTest, RowsFollowTheQueueAndOneTaskChangesOnlyItsRow) {
    make({ProcessingState::queued, ProcessingState::queued, ProcessingState::queued});
    ASSERT_EQ(model.rowCount(), 3);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto onlyRow = [&changed](int row) {
        if (changed.isEmpty()) return false;
        for (const auto& arguments : changed)
            if (arguments.at(0).toModelIndex().row() != row || arguments.at(1).toModelIndex().row() != row)
                return false;
        return true;
    };
    queue.tasks().at(1)->start();
    EXPECT_TRUE(onlyRow(1));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    queue.removeTask(queue.tasks().at(1));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1), ResultsListModel::TaskIdRole).toUuid(), id(1));
    EXPECT_EQ(model.data(model.index(0), Qt::AccessibleTextRole).toString(), u"t0.png, Queued"_s);

    changed.clear();
    queue.tasks().at(1)->setSuitability(Suitability{});
    EXPECT_TRUE(onlyRow(1)) << "the index follows the removal";
    queue.clearAll();
    EXPECT_EQ(model.rowCount(), 0);
}
