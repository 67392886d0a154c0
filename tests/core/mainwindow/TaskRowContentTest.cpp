/*
 * Checks what a row in the task list shows and reads out for a conversion task in each of its
 * states. Tests move a task along with start(), complete() or fail() and then call
 * TaskRowContent::make(), which turns the task, a selected flag and the current auto-save setting
 * and preset into texts and buttons. A row is a snapshot: after the task changes, make() has to be
 * called again. Visible texts follow the user's locale, so tests that compare grouped numbers fix
 * the locale first. The suitability chip's colours, icon and label are checked on their own.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLocale>

#include "batch/ByteCountText.h"
#include "batch/ProcessingTask.h"
#include "batch/SizeChange.h"
#include "mainwindow/SuitabilityChip.h"
#include "mainwindow/TaskRowContent.h"
#include "support/LocaleScope.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"

using namespace Qt::StringLiterals;

namespace {

using Button = TaskRowContent::Button;

// The file is never read; its name is what matters, since it supplies the row's title and its
// extension decides whether the source counts as an SVG. The preset is fixed to "Balanced".
ProcessingTaskPtr makeTask(const QString& name) {
    return ProcessingTaskPtr::create(QUrl::fromLocalFile(u"/in/"_s + name), ConversionSettings::defaults(),
                                     u"Balanced"_s);
}

// The two sizes are passed in and have nothing to do with the length of the tiny SVG body, so a
// test can claim millions of bytes cheaply. By default there is neither a saved path nor a save
// error.
ProcessedImage result(const QString& name, qint64 original, qint64 vector, std::optional<int> paths,
                      const QString& preset = u"Balanced"_s, std::optional<QUrl> saved = std::nullopt,
                      std::optional<QString> saveError = std::nullopt) {
    return ProcessedImage(QUrl::fromLocalFile(u"/in/"_s + name), "<svg/>", std::nullopt, original, vector,
                          saved, preset, ConversionSettings::defaults(), false, std::nullopt, saveError,
                          paths);
}

// Keeps the row's order, so comparisons also fail when the right buttons stand in the wrong
// places.
QList<Button> buttonsOf(const TaskRowContent& row) {
    QList<Button> buttons;
    for (const auto& spec : row.buttons) buttons.append(spec.button);
    return buttons;
}

Suitability grade(Suitability::Grade value, const QString& reason = u"Few flat colours."_s) {
    return Suitability{value, 0.9, 12, reason};
}

}  // namespace

// The hint needs more than 2,000,000 bytes or more than 2,000 paths, together with a source below
// 4,000,000 pixels. Both result limits are exclusive: exactly 2,000,000 bytes with 2,000 paths
// gives no hint, one more of either does. An unknown pixel or path count suppresses it, even when
// the bytes alone would be enough.
TEST(TaskRowContent, HeavyResultHintNeedsAHeavyResultFromASmallNonSVGSource) {
    // The hint groups digits by locale; "2,001" needs the English separator whatever the machine
    // is set to.
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        QString file;
        qint64 vectorSize;
        std::optional<int> paths;
        std::optional<qint64> pixels;
        QString preset;
        std::optional<Suitability::Grade> grade;
        QString hint;
    };
    const QString ten = u"Heavy result: 10 pieces \u2014 try the AI Art or Logo preset"_s;
    const Case cases[] = {
        {"exactly at both limits", u"a.png"_s, 2'000'000, 2'000, 1'000'000, u"Balanced"_s, std::nullopt, {}},
        {"bytes alone", u"a.png"_s, 2'000'001, 10, 1'000'000, u"Balanced"_s, std::nullopt, ten},
        {"paths alone, grouped", u"a.png"_s, 10, 2'001, 1'000'000, u"Balanced"_s, std::nullopt,
         u"Heavy result: 2,001 pieces \u2014 try the AI Art or Logo preset"_s},
        {"large source", u"a.png"_s, 2'000'001, 10, 4'000'000, u"Balanced"_s, std::nullopt, {}},
        {"largest small source", u"a.png"_s, 2'000'001, 10, 3'999'999, u"Balanced"_s, std::nullopt, ten},
        {"no pixel count", u"a.png"_s, 2'000'001, 10, std::nullopt, u"Balanced"_s, std::nullopt, {}},
        {"no path count", u"a.png"_s, 2'000'001, std::nullopt, 1'000'000, u"Balanced"_s, std::nullopt, {}},
        {"SVG source", u"a.svg"_s, 2'000'001, 10, 1'000'000, u"Balanced"_s, std::nullopt, {}},
        {"good grade, other preset",
         u"a.png"_s,
         2'000'001,
         10,
         1'000'000,
         u"Logo"_s,
         Suitability::Grade::good,
         {}},
        {"fair grade, other preset", u"a.png"_s, 2'000'001, 10, 1'000'000, u"Logo"_s,
         Suitability::Grade::fair, ten},
        {"poor grade, other preset", u"a.png"_s, 2'000'001, 10, 1'000'000, u"Logo"_s,
         Suitability::Grade::poor, ten},
    };
    for (const Case& c : cases) {
        const auto task = makeTask(c.file);
        task->setSourcePixelCount(c.pixels);
        // Cases without a grade leave the task ungraded, which does not hold the hint back. With
        // the Logo preset a good grade does, while fair and poor do not.
        if (c.grade) task->setSuitability(grade(*c.grade));
        // The case's preset reaches the hint through the result; the task itself was made with
        // "Balanced".
        task->complete(result(c.file, 500'000, c.vectorSize, c.paths, c.preset));
        EXPECT_EQ(TaskRowContent::heavyResultHint(*task), c.hint) << c.name;
    }
}

TEST(TaskRowContent, QueuedAndRunningRowsShowTheirStateAndOnlyRemove) {
    const auto task = makeTask(u"poster.png"_s);
    task->setSuitability(grade(Suitability::Grade::fair, u"Many colours."_s));
    // An empty third argument stands for the default save setting and preset, which do not matter
    // to a queued row.
    TaskRowContent row = TaskRowContent::make(*task, false, {});
    EXPECT_EQ(row.title, u"poster.png"_s);
    EXPECT_EQ(row.statusLine, TaskRowContent::StatusLine::queued);
    EXPECT_EQ(row.stateText, u"Queued"_s);
    EXPECT_EQ(row.queuedReason, u"Many colours."_s);
    EXPECT_EQ(row.statusText, u"poster.png, Queued. Fair fit: Many colours."_s);
    EXPECT_EQ(buttonsOf(row), QList<Button>{Button::remove});
    EXPECT_EQ(row.buttons.first().tooltip, u"Remove from the list"_s);

    // A good grade drops the separate reason line, yet the reason is still read out in the status
    // text, as the running row below shows.
    task->setSuitability(grade(Suitability::Grade::good));
    EXPECT_TRUE(TaskRowContent::make(*task, false, {}).queuedReason.isEmpty())
        << "a good grade has no reason line";

    task->start();
    row = TaskRowContent::make(*task, false, {});
    EXPECT_EQ(row.statusLine, TaskRowContent::StatusLine::running);
    EXPECT_EQ(row.stateText, u"Tracing"_s);
    // The spoken text says "Processing" where the visible state says "Tracing".
    EXPECT_EQ(row.statusText, u"poster.png, Processing. Good fit: Few flat colours."_s);
    EXPECT_TRUE(row.startTime.has_value());
    EXPECT_EQ(row.buttons.first().tooltip, u"Cancel and remove from the list"_s);
    task->startOptimizing();
    EXPECT_EQ(TaskRowContent::make(*task, false, {}).stateText, u"Optimizing"_s);
    // 225 - 100 = 125 seconds, shown as 2 minutes and 5 seconds after a middle dot.
    EXPECT_EQ(
        TaskRowContent::elapsedText(QDateTime::fromSecsSinceEpoch(100), QDateTime::fromSecsSinceEpoch(225)),
        u"\u00B7 2m 5s"_s);
}

// The failure text is worked out when the row is made, from the preset passed in, not from the
// "Balanced" the task was created with. The same failed task therefore reads differently after the
// user picks another preset.
TEST(TaskRowContent, FailedRowsNameThePresetSelectedNow) {
    const auto task = makeTask(u"photo.jpg"_s);
    task->start();
    task->fail(std::make_exception_ptr(VectorizationError::shapewellFailed(u"thread 'main' panicked"_s)));
    const TaskRowContent logo = TaskRowContent::make(*task, false, {true, u"Logo"_s});
    const TaskRowContent photo = TaskRowContent::make(*task, false, {true, u"Photo"_s});
    EXPECT_EQ(logo.statusLine, TaskRowContent::StatusLine::failed);
    EXPECT_TRUE(logo.failed);
    EXPECT_TRUE(logo.failureText.contains(u"Logo"_s)) << logo.failureText.toStdString();
    EXPECT_NE(logo.failureText, photo.failureText);
    EXPECT_EQ(logo.statusText, u"photo.jpg, Failed"_s);

    // A task can be in the failed state with no error stored; the row must still offer some text.
    const auto unexplained = makeTask(u"b.png"_s);
    unexplained->setState(ProcessingState::failed);
    EXPECT_FALSE(TaskRowContent::make(*unexplained, false, {}).failureText.isEmpty());
}

TEST(TaskRowContent, CompletedRowsShowSizesSaveStateAndAllButtons) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto task = makeTask(u"big logo.png"_s);
    task->setSuitability(grade(Suitability::Grade::poor, u"A photograph."_s));
    // 250,000 of 1,000,000 bytes is a quarter, hence "75% smaller". No saved path is given, so
    // with auto-save on the row counts as not saved.
    task->complete(result(u"big logo.png"_s, 1'000'000, 250'000, 1234));
    TaskRowContent row = TaskRowContent::make(*task, false, {true, u"Balanced"_s});
    EXPECT_EQ(row.title, u"big logo.svg"_s);
    EXPECT_EQ(row.statusLine, TaskRowContent::StatusLine::completed);
    EXPECT_EQ(row.originalSizeText, ByteCountText::file(1'000'000));
    EXPECT_EQ(row.sizeChangeLabel, u"75% smaller"_s);
    EXPECT_TRUE(row.sizeChangeTinted);
    EXPECT_TRUE(row.sizeChangeTooltip.isEmpty());
    EXPECT_EQ(row.pathCountText, u"1,234 paths"_s);
    EXPECT_TRUE(row.notSaved);
    EXPECT_EQ(row.notSavedTooltip, u"Auto-save failed. Use Save As\u2026 to choose a location."_s);
    EXPECT_EQ(row.chipText, u"Balanced"_s);
    // The spoken text differs from the visible one on purpose-relevant points: "percent" is a
    // word, and the path count is 1234 without a separator.
    EXPECT_EQ(row.statusText, u"big logo.svg, "_s + ByteCountText::file(1'000'000) + u" to "_s +
                                  ByteCountText::file(250'000) +
                                  u", 75 percent smaller, 1234 paths. Poor fit: A photograph."_s);
    EXPECT_EQ(buttonsOf(row),
              (QList<Button>{Button::revectorize, Button::preview, Button::saveAs, Button::remove}));
    // The shortcut is spelled as the platform writes it, so the expected tooltip is built from the
    // same key sequence, not typed out.
    const QString ctrlR = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
    EXPECT_EQ(row.buttons.first().tooltip, u"Trace again with the current preset (%1)"_s.arg(ctrlR));
    EXPECT_FALSE(TaskRowContent::make(*task, true, {}).sizeChangeTinted)
        << "selected rows use the secondary style";
    // With auto-save off, a result without a saved path is the normal state and raises no warning.
    EXPECT_FALSE(TaskRowContent::make(*task, false, {false, u"Balanced"_s}).notSaved) << "auto-save off";

    // Saved: the saved file's name, and Reveal before Save As.
    task->modifyResult([](ProcessedImage& image) {
        image.savedPath = QUrl::fromLocalFile(u"/out/big logo 2.svg"_s);
        // 1,500,000 against the original 1,000,000 is half as much again: "50% larger". Growth
        // also brings the tooltip that was empty while the file had shrunk.
        image.vectorSize = 1'500'000;
    });
    row = TaskRowContent::make(*task, false, {});
    EXPECT_EQ(row.title, u"big logo 2.svg"_s);
    EXPECT_FALSE(row.notSaved);
    EXPECT_EQ(row.sizeChangeLabel, u"50% larger"_s);
    EXPECT_EQ(row.sizeChangeTooltip, SizeChange::photoHint());
    // The saved path adds Reveal at index 2 and shifts Save As and Remove by one, which is why the
    // checks below use at(2).
    EXPECT_EQ(buttonsOf(row), (QList<Button>{Button::revectorize, Button::preview, Button::reveal,
                                             Button::saveAs, Button::remove}));
    EXPECT_EQ(row.buttons.at(2).tooltip, u"Show the file in File Manager"_s);
    EXPECT_EQ(row.buttons.at(2).accessibleName, u"Reveal in File Manager"_s);
}

// A later save that failed is said though an older file exists, whatever
// the auto-save setting; a later success clears it.
TEST(TaskRowContent, AFailedLaterSaveIsSaidOnASavedRow) {
    // The result holds a saved path and a save error together. The error must win, and its text
    // replaces the general auto-save tooltip.
    const auto task = makeTask(u"photo.png"_s);
    task->complete(result(u"photo.png"_s, 1000, 800, std::nullopt));
    task->modifyResult([](ProcessedImage& image) {
        image.savedPath = QUrl::fromLocalFile(u"/out/photo.svg"_s);
        image.saveError = u"No space left on device"_s;
    });
    for (const bool autoSave : {true, false}) {
        const TaskRowContent row = TaskRowContent::make(*task, false, {autoSave, u"Balanced"_s});
        EXPECT_TRUE(row.notSaved) << autoSave;
        EXPECT_EQ(row.notSavedTooltip, u"No space left on device"_s);
    }
    // Clearing the error is enough: the saved path is still there, so the row counts as saved
    // again.
    task->modifyResult([](ProcessedImage& image) { image.saveError.reset(); });
    EXPECT_FALSE(TaskRowContent::make(*task, false, {}).notSaved);
}

// While its finished SVG waits for the user to say where files go, a row
// says so instead of counting the time as work.
TEST(TaskRowContent, ARunningTaskWaitingForASaveLocationSaysSo) {
    const auto task = makeTask(u"photo.png"_s);
    task->start();
    task->startOptimizing();
    // The task stays in its running state; this flag replaces the "Optimizing" text and takes away
    // the start time, leaving the row no elapsed time to count.
    task->setAwaitsSaveLocation(true);
    const TaskRowContent row = TaskRowContent::make(*task, false, {});
    EXPECT_EQ(row.statusLine, TaskRowContent::StatusLine::running);
    EXPECT_EQ(row.stateText, u"Waiting for a save location"_s);
    EXPECT_FALSE(row.startTime);
    EXPECT_EQ(row.statusText, u"photo.png, Waiting for a save location"_s);
    // Cancelled meanwhile: the wait is over.
    task->fail(nullptr);
    // fail() has to clear the flag itself, as nothing else in this test does.
    EXPECT_FALSE(task->awaitsSaveLocation());
}

TEST(TaskRowContent, SVGSourcesShowNoGradeAndAnOptimizedChip) {
    // The upper-case extension checks that SVG sources are recognized regardless of case. The task
    // carries a poor grade, but the row neither shows nor speaks it.
    const auto task = makeTask(u"Logo.SVG"_s);
    task->setSuitability(grade(Suitability::Grade::poor));
    task->complete(
        result(u"Logo.SVG"_s, 1000, 800, std::nullopt, u"Optimized Only"_s, std::nullopt, u"Disk full"_s));
    const TaskRowContent row = TaskRowContent::make(*task, false, {});
    EXPECT_FALSE(row.chip);
    EXPECT_EQ(row.chipText, u"Optimized"_s);
    EXPECT_TRUE(row.pathCountText.isEmpty());
    EXPECT_EQ(row.notSavedTooltip, u"Disk full"_s);
    EXPECT_FALSE(row.statusText.contains(u"fit"_s));

    // Completed without a result: the name, no status line, only Remove.
    const auto empty = makeTask(u"x.png"_s);
    // Setting the state directly leaves the task completed with no result, so there are no sizes
    // to show and nothing to preview or save.
    empty->setState(ProcessingState::completed);
    const TaskRowContent bare = TaskRowContent::make(*empty, false, {});
    EXPECT_EQ(bare.statusLine, TaskRowContent::StatusLine::none);
    EXPECT_EQ(buttonsOf(bare), QList<Button>{Button::remove});
}

TEST(TaskRowContent, PathCountsFollowTheUsersDigitGrouping) {
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    const auto task = makeTask(u"a.png"_s);
    // Ten pixels is far below the limit for a small source, and both 3,000,000 bytes and 12,345
    // paths are over theirs, so the hint appears along with the path count.
    task->setSourcePixelCount(10);
    task->complete(result(u"a.png"_s, 10, 3'000'000, 12'345));
    const TaskRowContent row = TaskRowContent::make(*task, false, {});
    EXPECT_EQ(row.pathCountText, u"12.345 paths"_s);
    EXPECT_EQ(row.heavyHint, u"Heavy result: 12.345 pieces \u2014 try the AI Art or Logo preset"_s);
    // The German separator is a dot; the spoken count leaves it out.
    EXPECT_TRUE(row.statusText.endsWith(u", 12345 paths"_s)) << "spoken in plain digits";
}

TEST(SuitabilityChip, ColoursFollowGradeAndSelection) {
    QPalette palette;
    const QColor primary = palette.color(QPalette::WindowText);
    const SuitabilityChip poor{grade(Suitability::Grade::poor, u"Photo."_s), false};
    // Selection turns the poor label to the normal text colour and lowers the fill from 0.14 to
    // 0.10.
    const SuitabilityChip poorSelected{grade(Suitability::Grade::poor, u"Photo."_s), true};
    const SuitabilityChip fairSelected{grade(Suitability::Grade::fair), true};
    const SuitabilityChip good{grade(Suitability::Grade::good), false};
    EXPECT_EQ(poor.label(), u"Poor fit"_s);
    EXPECT_EQ(poor.accessibleText(), u"Poor fit, Photo."_s);
    EXPECT_EQ(poor.icon(), SuitabilityChip::Icon::warningTriangle);
    EXPECT_EQ(good.icon(), SuitabilityChip::Icon::none);
    EXPECT_EQ(fairSelected.icon(), SuitabilityChip::Icon::dot);
    EXPECT_NE(poor.labelColor(palette), primary);
    EXPECT_EQ(poorSelected.labelColor(palette), primary);
    // The tolerance absorbs rounding in the stored alpha. The accepted ranges, 0.13 to 0.15 and
    // 0.09 to 0.11, do not overlap, so the two fills cannot be mistaken for each other.
    EXPECT_NEAR(poor.fillColor(palette).alphaF(), 0.14, 0.01);
    EXPECT_NEAR(poorSelected.fillColor(palette).alphaF(), 0.10, 0.01);
    // For a selected fair chip the dot takes the normal text colour while the label keeps the
    // placeholder colour, unlike the poor chip, whose label changes.
    EXPECT_EQ(fairSelected.iconColor(palette), primary);
    EXPECT_EQ(fairSelected.labelColor(palette), palette.color(QPalette::PlaceholderText))
        << "only the dot changes";
}

// The fit chip belongs to an image that is converted or on its way: a row
// refused as too large, or failed, shows none.
TEST(TaskRowContent, OnlyRowsOnTheirWayOrConvertedWearTheFitChip) {
    const auto task = makeTask(u"poster.png"_s);
    task->setSuitability(grade(Suitability::Grade::good));
    EXPECT_TRUE(TaskRowContent::make(*task, false, {}).chip) << "queued";
    task->start();
    EXPECT_TRUE(TaskRowContent::make(*task, false, {}).chip) << "tracing";
    task->complete(result(u"poster.png"_s, 1000, 500, 3));
    EXPECT_TRUE(TaskRowContent::make(*task, false, {}).chip) << "converted";

    const auto refused = makeTask(u"huge.png"_s);
    // The grade stays on the task after the failure; it is the row that must leave it out, both as
    // a chip and in the spoken text.
    refused->setSuitability(grade(Suitability::Grade::good));
    refused->start();
    refused->fail(std::make_exception_ptr(ImageTooLargeError(30000, 30000)));
    const TaskRowContent row = TaskRowContent::make(*refused, false, {});
    EXPECT_FALSE(row.chip);
    EXPECT_EQ(row.statusText, u"huge.png, Failed"_s) << "no grade is read out either";
}

// A name holding control characters shows them escaped, on its one line.
TEST(TaskRowContent, NamesWithControlCharactersShowEscaped) {
    // The name contains a real line break and tab. The expected title has a backslash followed by
    // a letter instead, so it cannot break the row.
    const auto task = makeTask(u"two\nlines\t.png"_s);
    const TaskRowContent row = TaskRowContent::make(*task, false, {});
    EXPECT_EQ(row.title, u"two\\nlines\\t.png"_s);
    EXPECT_EQ(row.statusText, u"two\\nlines\\t.png, Queued"_s);
    task->start();
    // Once saved, the title comes from the saved path, so that name has to be escaped as well.
    task->complete(result(u"two\nlines\t.png"_s, 1000, 500, 3, u"Balanced"_s,
                          QUrl::fromLocalFile(u"/out/two\nlines\t.svg"_s)));
    EXPECT_EQ(TaskRowContent::make(*task, false, {}).title, u"two\\nlines\\t.svg"_s);
}
