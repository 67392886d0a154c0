/*
 * Checks the geometry and texts the row delegate computes, without showing a list. Each test turns
 * a task into row content, lays it out for a given rectangle, font and time, and examines the
 * resulting buttons and text pieces. Because the current time is passed in, elapsed time can be
 * tested without waiting.
 */
#include <gtest/gtest.h>

#include <QFont>

#include "batch/ProcessingTask.h"
#include "mainwindow/views/TaskRowDelegate.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

namespace {

using Button = TaskRowContent::Button;
using Piece = TaskRowDelegate::Piece;

// Makes a finished task that is also graded as a poor fit, so its row has the suitability chip as
// well as the buttons of a completed result. The argument is where the SVG was saved, or nothing
// if it was not.
ProcessingTaskPtr completedTask(std::optional<QUrl> saved) {
    auto task = ProcessingTaskPtr::create(QUrl::fromLocalFile(u"/in/logo.png"_s),
                                          ConversionSettings::defaults(), u"Balanced"_s);
    task->setSuitability(Suitability{Suitability::Grade::poor, 0.2, 4000, u"A photograph."_s});
    task->complete(ProcessedImage(task->sourceURL(), "<svg/>", std::nullopt, 1000, 400, saved, u"Balanced"_s,
                                  ConversionSettings::defaults(), false, std::nullopt, std::nullopt, 12));
    return task;
}

}  // namespace

TEST(TaskRowDelegate, ButtonsSitAtTheRightEdgeAndKeepTheirPlaceBesideTheText) {
    plumet::test::ensureWidgetApplication();
    const QRectF row(0, 0, 600, 60);
    const QFont font;
    const auto saved = completedTask(QUrl::fromLocalFile(u"/out/logo.svg"_s));
    const TaskRowContent content = TaskRowContent::make(*saved, false, {});
    const auto layout = TaskRowDelegate::layout(row, content, font, QDateTime::currentDateTime());

    ASSERT_EQ(layout.buttons.size(), 5);
    // From left to right. Five buttons of 20 with four gaps of 2 take up 108 in width.
    const QList<Button> order = {Button::revectorize, Button::preview, Button::reveal, Button::saveAs,
                                 Button::remove};
    for (qsizetype i = 0; i < layout.buttons.size(); ++i) {
        EXPECT_EQ(layout.buttons.at(i).first, order.at(i));
        EXPECT_EQ(layout.buttons.at(i).second.size(), QSizeF(20, 20));
        EXPECT_DOUBLE_EQ(layout.buttons.at(i).second.center().y(), row.center().y());
        if (i > 0) {
            EXPECT_DOUBLE_EQ(layout.buttons.at(i).second.left() - layout.buttons.at(i - 1).second.right(), 2);
        }
    }
    EXPECT_DOUBLE_EQ(layout.buttons.last().second.right(), row.right() - TaskRowDelegate::horizontalInset);
    // The thumbnail is centred in height: (60 - 44) / 2 leaves 8 above and below.
    EXPECT_EQ(layout.thumbnail, QRectF(12, 8, 44, 44));
    EXPECT_LE(layout.text.right(), layout.buttons.first().second.left() - 12);
    for (const Piece& piece : layout.pieces)
        EXPECT_LE(piece.rect.right(), layout.buttons.first().second.left()) << piece.text.toStdString();

    // The chip carries the reason as its tooltip; the status line shows the
    // preset chip last.
    bool chip = false;
    // The flag is needed because this loop checks nothing when no chip exists, and the test would
    // then pass without one.
    for (const Piece& piece : layout.pieces)
        if (piece.kind == Piece::Kind::suitabilityChip) {
            chip = true;
            EXPECT_EQ(piece.text, u"Poor fit"_s);
            EXPECT_EQ(piece.tooltip, u"A photograph."_s);
        }
    EXPECT_TRUE(chip);
    EXPECT_EQ(layout.pieces.last().kind, Piece::Kind::presetChip);
    EXPECT_EQ(layout.pieces.last().text, u"Balanced"_s);
}

// Tries three font sizes with and without the hint line, six cases in all. The height is computed
// first and the layout must then fit into it, so the two calculations cannot drift apart
// unnoticed.
TEST(TaskRowDelegate, RowsTakeTheHeightTheirFontNeeds) {
    plumet::test::ensureWidgetApplication();
    const auto saved = completedTask(QUrl::fromLocalFile(u"/out/logo.svg"_s));
    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const bool hint : {false, true}) {
            QFont font;
            font.setPointSizeF(QFont().pointSizeF() * scale);
            TaskRowContent content = TaskRowContent::make(*saved, false, {});
            // Set directly on the content, to match the flag given to rowHeight. If the two
            // disagreed, the row would be measured for a different number of lines than it holds.
            if (hint)
                content.heavyHint = u"Heavy result: 9,000 pieces \u2014 try the AI Art or Logo preset"_s;
            const int height = TaskRowDelegate::rowHeight(font, hint);
            // The constants are lower bounds: a larger font may make the row higher, but a small
            // one never makes it lower.
            EXPECT_GE(height, hint ? TaskRowDelegate::rowHeightWithHint : TaskRowDelegate::minimumRowHeight);
            const QRectF row(0, 0, 600, height);
            const auto layout = TaskRowDelegate::layout(row, content, font, QDateTime::currentDateTime());
            // Every line inside the row, clear of its edges.
            EXPECT_GE(layout.text.top(), 4) << scale << ' ' << hint;
            EXPECT_LE(layout.text.bottom(), height - 4) << scale << ' ' << hint;
            for (const Piece& piece : layout.pieces) {
                EXPECT_GE(piece.rect.top(), 0) << piece.text.toStdString();
                EXPECT_LE(piece.rect.bottom(), height) << piece.text.toStdString();
            }
        }
    }
}

TEST(TaskRowDelegate, ElapsedTimeStepsOnTheHalfSecondsAfterTheStart) {
    plumet::test::ensureWidgetApplication();
    auto task = ProcessingTaskPtr::create(QUrl::fromLocalFile(u"/in/a.png"_s), ConversionSettings::defaults(),
                                          u"Balanced"_s);
    // A fixed moment, so the result does not depend on when the test runs.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'000'000);
    task->setStartTime(start);
    task->setState(ProcessingState::processing);
    const TaskRowContent content = TaskRowContent::make(*task, false, {});
    // Lays out the same content as seen the given number of milliseconds after the start. Only the
    // time differs between calls, and the elapsed time is the last piece of the line.
    const auto elapsed = [&](qint64 ms) {
        const auto layout =
            TaskRowDelegate::layout(QRectF(0, 0, 600, 60), content, QFont(), start.addMSecs(ms));
        return layout.pieces.last().text;
    };
    EXPECT_EQ(elapsed(0), u"\u00B7 0.0s"_s);
    // Time is rounded down to half seconds, so 499 ms still reads 0.0 and 500 ms is the first to
    // read 0.5.
    EXPECT_EQ(elapsed(499), u"\u00B7 0.0s"_s);
    EXPECT_EQ(elapsed(500), u"\u00B7 0.5s"_s);
    // 61.7 seconds is one minute and 1.7 seconds. From a minute on, the fraction is dropped and
    // not rounded up.
    EXPECT_EQ(elapsed(61'700), u"\u00B7 1m 1s"_s);
    task->setStartTime(std::nullopt);
    // The content is made again, so that it reflects the cleared start time. The state's name is
    // then the last piece.
    const auto none = TaskRowDelegate::layout(QRectF(0, 0, 600, 60), TaskRowContent::make(*task, false, {}),
                                              QFont(), start);
    EXPECT_EQ(none.pieces.last().text, u"Tracing"_s) << "no start, no elapsed time";
}
