/*
 * Checks how the results list fades a row whose task changes state, fades the action strip with
 * the selection, and forgets the fades of a removed row. Time is a counter the tests advance, and
 * they call animationTick themselves after moving it. A filter on the viewport records what is
 * painted, to show that only the affected row is repainted. Outstanding paints are awaited and the
 * record is cleared before a tick whose painting is checked, or an earlier repaint would be
 * counted with it.
 */
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>

#include "core/mainwindow/MainWindowTestSupport.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/ResultsList.h"
#include "shell/PL.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

namespace {

// Collects what the list's viewport paints.
class PaintRecorder final : public QObject {
public:
    // Returning false passes the event on, so the viewport still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.append(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
    QList<QRegion> regions;
};

// A shown main window whose list holds three unstarted tasks and whose
// fades run on a clock the test moves.
class ResultsListFadesTest : public testing::Test, public MainWindowFixture {
protected:
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        view = std::make_unique<MainView>(model());
        view->resize(940, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        queue.addTasks({missing(u"a.png"_s), missing(u"b.png"_s), missing(u"c.png"_s)},
                       ConversionSettings::defaults(), u"Balanced"_s, false);
        list = view->resultsList();
        ASSERT_TRUE(QTest::qWaitFor([this] { return list->isVisible(); }));
        // Set before any fade begins, so that a fade's start and its later steps are read from the
        // same clock.
        list->setAnimationClock([this] { return ms; });
        list->viewport()->installEventFilter(&painted);
        ASSERT_TRUE(nextPaint());
    }

    // Waits for the viewport's next paint.
    bool nextPaint() {
        painted.regions.clear();
        return QTest::qWaitFor([this] { return !painted.regions.isEmpty(); });
    }
    QRect rowRect(int row) const { return list->visualRect(list->model()->index(row, 0)); }
    // Grabbing makes the viewport paint, which the recorder sees as well, so take images before
    // the record is cleared or after it has been checked.
    QImage rowImage(int row) const { return list->viewport()->grab(rowRect(row)).toImage(); }
    // Whether everything painted since the last wait lies in `rect`.
    bool paintedOnlyIn(const QRect& rect) const {
        for (const QRegion& region : painted.regions)
            if (!rect.contains(region.boundingRect())) return false;
        return !painted.regions.isEmpty();
    }

    // What the list's clock returns, in milliseconds. It stands still until a test adds to it.
    qint64 ms = 1000;
    std::unique_ptr<MainView> view;
    ResultsList* list = nullptr;
    PaintRecorder painted;
};

}  // namespace

// Takes one fade through its start, its middle and its end, comparing both the reported progress
// and the pixels of the row.
TEST_F(ResultsListFadesTest, ARowWhoseTaskChangesStateCrossFadesAndOnlyItRepaints) {
    const ProcessingTaskPtr task = queue.tasks().at(1);
    const QImage queued = rowImage(1);

    task->start();
    const TaskRowContent* from = list->rowFades().fadingFrom(task->id());
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->state, ProcessingState::queued);
    EXPECT_TRUE(list->isAnimating());
    EXPECT_EQ(list->rowFades().fadingFrom(queue.tasks().at(0)->id()), nullptr);
    // At its start the fade still shows the queued row unchanged.
    EXPECT_EQ(rowImage(1), queued);

    ASSERT_TRUE(nextPaint());
    ms += PL::standardDurationMs / 2;
    painted.regions.clear();
    list->animationTick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !painted.regions.isEmpty(); }));
    EXPECT_TRUE(paintedOnlyIn(rowRect(1)));
    // Half the duration has passed, which would give at most 0.5 on a straight line. More than
    // that shows that the fade runs ahead early on.
    EXPECT_GT(list->rowFades().changeProgress(task->id()), 0.5);
    EXPECT_NE(rowImage(1), queued);

    // One and a half durations have now passed, so this also checks that progress stops at 1.0 and
    // the fade is dropped.
    ms += PL::standardDurationMs;
    painted.regions.clear();
    list->animationTick();
    EXPECT_EQ(list->rowFades().fadingFrom(task->id()), nullptr);
    EXPECT_EQ(list->rowFades().changeProgress(task->id()), 1.0);
    EXPECT_FALSE(list->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !painted.regions.isEmpty(); }));
    EXPECT_TRUE(paintedOnlyIn(rowRect(1))) << "the last step paints the row at its end";
}

TEST_F(ResultsListFadesTest, TheActionStripFadesInWithTheSelectionAndOutAgain) {
    const QUuid id = queue.tasks().at(2)->id();
    model().setSelection({id});
    // Whether the strip is shown changes at once with the selection. Only its opacity takes time,
    // starting here at 0.0.
    EXPECT_TRUE(list->rowFades().isStripShown(id));
    EXPECT_EQ(list->rowFades().stripOpacity(id), 0.0);
    EXPECT_TRUE(list->isAnimating());

    ASSERT_TRUE(nextPaint());
    ms += PL::standardDurationMs;
    painted.regions.clear();
    list->animationTick();
    EXPECT_EQ(list->rowFades().stripOpacity(id), 1.0);
    EXPECT_FALSE(list->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !painted.regions.isEmpty(); }));
    EXPECT_TRUE(paintedOnlyIn(rowRect(2)));

    model().setSelection({});
    EXPECT_FALSE(list->rowFades().isStripShown(id));
    EXPECT_EQ(list->rowFades().stripOpacity(id), 1.0) << "fades out from where it is";
    // A full duration after the change of selection the opacity must have come down from 1.0 to
    // 0.0, and nothing is left to animate.
    ms += PL::standardDurationMs;
    list->animationTick();
    EXPECT_EQ(list->rowFades().stripOpacity(id), 0.0);
    EXPECT_FALSE(list->isAnimating());
}

TEST_F(ResultsListFadesTest, ARemovedRowTakesItsFadesAlong) {
    const ProcessingTaskPtr task = queue.tasks().at(0);
    model().setSelection({task->id()});
    // Selection and start together give the row both kinds of fade. Removal has to end both, or
    // the list would go on animating a row it no longer has.
    task->start();
    ASSERT_NE(list->rowFades().fadingFrom(task->id()), nullptr);
    queue.removeTask(task);
    EXPECT_EQ(list->rowFades().fadingFrom(task->id()), nullptr);
    EXPECT_FALSE(list->rowFades().isStripShown(task->id()));
    EXPECT_FALSE(list->isAnimating());
}
