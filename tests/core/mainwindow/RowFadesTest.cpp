#include <gtest/gtest.h>

#include "batch/ProcessingTask.h"
#include "mainwindow/RowFades.h"
#include "shell/PL.h"

using namespace Qt::StringLiterals;

namespace {

class RowFadesTest : public testing::Test {
protected:
    qint64 ms = 5000;
    RowFades fades{[this] { return ms; }};
    QUuid a = QUuid::createUuid();
    QUuid b = QUuid::createUuid();
    ProcessingTask task{QUrl::fromLocalFile(u"/in/a.png"_s), ConversionSettings::defaults(), u"Balanced"_s};

    TaskRowContent shown() const { return TaskRowContent::make(task, false, {}); }
};

}  // namespace

TEST_F(RowFadesTest, AStripFadesInEasedAndEndsAtFullOpacity) {
    EXPECT_EQ(fades.stripOpacity(a), 0.0);
    EXPECT_TRUE(fades.setStripShown(a, true));
    EXPECT_FALSE(fades.setStripShown(a, true)) << "already on its way there";
    EXPECT_EQ(fades.stripOpacity(a), 0.0);
    EXPECT_TRUE(fades.isAnimating());

    ms += PL::standardDurationMs / 2;
    const double halfway = fades.stripOpacity(a);
    EXPECT_GT(halfway, 0.5) << "ease-out: past the middle at half time";
    EXPECT_LT(halfway, 1.0);
    EXPECT_EQ(fades.advance(), QSet<QUuid>{a});
    EXPECT_EQ(fades.stripOpacity(b), 0.0) << "other rows are untouched";

    ms += PL::standardDurationMs;
    EXPECT_EQ(fades.stripOpacity(a), 1.0);
    EXPECT_EQ(fades.advance(), QSet<QUuid>{a}) << "painted once more at its end";
    EXPECT_FALSE(fades.isAnimating());
    EXPECT_TRUE(fades.advance().isEmpty());
    EXPECT_EQ(fades.stripOpacity(a), 1.0);
    EXPECT_TRUE(fades.isStripShown(a));
}

TEST_F(RowFadesTest, AStripTurnedBackMidwayFadesOutFromWhereItWas) {
    fades.setStripShown(a, true);
    ms += 60;
    const double reached = fades.stripOpacity(a);
    ASSERT_GT(reached, 0.0);
    ASSERT_LT(reached, 1.0);
    EXPECT_TRUE(fades.setStripShown(a, false));
    EXPECT_DOUBLE_EQ(fades.stripOpacity(a), reached) << "no jump";
    ms += 90;
    EXPECT_LT(fades.stripOpacity(a), reached);
    ms += PL::standardDurationMs;
    fades.advance();
    EXPECT_EQ(fades.stripOpacity(a), 0.0);
    EXPECT_FALSE(fades.isAnimating());
    EXPECT_FALSE(fades.setStripShown(QUuid(), true)) << "no row, no fade";
}

TEST_F(RowFadesTest, AChangeOfStateCrossFadesFromWhatTheRowShowedLast) {
    const QUuid id = task.id();
    task.start();
    EXPECT_FALSE(fades.stateChanged(id, task.state())) << "a row never painted has nothing to fade from";

    task.setState(ProcessingState::queued);
    fades.remember(id, shown());
    EXPECT_FALSE(fades.stateChanged(id, ProcessingState::queued)) << "another field changed, not the state";
    EXPECT_FALSE(fades.isAnimating());

    task.start();
    EXPECT_TRUE(fades.stateChanged(id, task.state()));
    ASSERT_NE(fades.fadingFrom(id), nullptr);
    EXPECT_EQ(fades.fadingFrom(id)->state, ProcessingState::queued);
    EXPECT_EQ(fades.fadingFrom(id)->stateText, u"Queued"_s);
    EXPECT_EQ(fades.changeProgress(id), 0.0);
    // Painting the new content meanwhile keeps the old one fading out.
    fades.remember(id, shown());
    EXPECT_EQ(fades.fadingFrom(id)->stateText, u"Queued"_s);

    ms += PL::standardDurationMs / 2;
    EXPECT_GT(fades.changeProgress(id), 0.5);
    EXPECT_LT(fades.changeProgress(id), 1.0);
    EXPECT_EQ(fades.changeProgress(b), 1.0) << "a row without a change shows its content fully";
    EXPECT_EQ(fades.fadingFrom(b), nullptr);

    ms += PL::standardDurationMs;
    EXPECT_EQ(fades.advance(), QSet<QUuid>{id});
    EXPECT_EQ(fades.fadingFrom(id), nullptr);
    EXPECT_EQ(fades.changeProgress(id), 1.0);
    EXPECT_FALSE(fades.isAnimating());

    // The next change starts from what was painted last: "Tracing".
    task.complete(ProcessedImage(task.sourceURL(), "<svg/>", std::nullopt, 1000, 100, std::nullopt,
                                 u"Balanced"_s, ConversionSettings::defaults(), false, std::nullopt,
                                 std::nullopt));
    EXPECT_TRUE(fades.stateChanged(id, task.state()));
    EXPECT_EQ(fades.fadingFrom(id)->stateText, u"Tracing"_s);
}

TEST_F(RowFadesTest, ARowThatLeavesTakesItsFadesAlong) {
    const QUuid id = task.id();
    fades.remember(id, shown());
    task.start();
    fades.stateChanged(id, task.state());
    fades.setStripShown(id, true);
    fades.setStripShown(a, true);

    fades.forget(id);
    EXPECT_EQ(fades.fadingFrom(id), nullptr);
    EXPECT_EQ(fades.stripOpacity(id), 0.0);
    EXPECT_FALSE(fades.isStripShown(id));
    EXPECT_FALSE(fades.stateChanged(id, ProcessingState::failed)) << "nothing of it is remembered";
    EXPECT_EQ(fades.advance(), QSet<QUuid>{a});

    fades.clear();
    EXPECT_FALSE(fades.isAnimating());
    EXPECT_TRUE(fades.shownStrips().isEmpty());
}
