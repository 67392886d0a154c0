/*
 * Checks how finished queue tasks are exported: which names the files get, when an image is traced
 * again, when the optimizer runs, and how failures, cancellation and write trouble are reported.
 * The fixture joins a coordinator to a fake engine whose SVG tells what it was given, a shell
 * script in place of the optimizer, and a queue that does no work itself. Tests build tasks with
 * ready-made results, start an export, wait for exportFinished and then read both the
 * coordinator's state and the output folder. Name rules and the progress fraction are tested
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "CapturedLog.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/ExportCoordinator.h"
#include "batch/FileError.h"
#include "core/IsolatedSettings.h"
#include "core/ToolScripts.h"
#include "support/GuiApplication.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/tools/ExternalSVGOptimizer.h"

using namespace Qt::StringLiterals;

namespace {

using Destination = ExportCoordinator::Destination;

// Traces into a small SVG that names the image's width and the profile's
// telltale settings; it can hold a trace until the export is cancelled.
class ExportEngine final : public TraceEngine {
public:
    QByteArray trace(const TraceInput& input, const ConversionSettings& settings, const TraceQuality&,
                     const CancelToken& cancel, const Progress& progress) override {
        ++traces;
        if (progress) progress(0.5);
        // A held trace blocks its thread until the token's callback releases the semaphore, then
        // throws, so it never returns an SVG. Real widths are positive, so the initial -1 holds
        // nothing.
        if (input.width() == holdWidth) {
            QSemaphore cancelled;
            CancelCallbackScope scope(cancel, [&cancelled] { cancelled.release(); });
            cancelled.acquire();
            cancel.throwIfCancelled();
        }
        // The 300 filler bytes keep this SVG larger than the one the optimizer script prints.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- width " + QByteArray::number(input.width()) +
               " groupByFill " + QByteArray::number(int(settings.groupByFill)) + " " + QByteArray(300, 'p') +
               " --></svg>";
    }
    void release(const QUuid&) override {}
    std::optional<TraceStats> stats(const TraceInput&, const TraceQuality&) override { return std::nullopt; }

    // Both are atomic because traces run off the test's thread: a held one waits while the test
    // goes on and calls cancel().
    std::atomic<int> traces{0};
    std::atomic<int> holdWidth{-1};
};

class ExportCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        // Exports do not create a missing destination folder, so it must exist before a test
        // starts one.
        QDir().mkpath(out());
        // The optimizer prints a small SVG and leaves a mark that it ran.
        tools.write(u"optimize"_s,
                    "touch '" + QFile::encodeName(tools.path(u"ran"_s)) +
                        "'\ncat > /dev/null\nprintf '<svg xmlns=\"http://www.w3.org/2000/svg\"/>'");
        coordinator.setCompletionSound([this] { ++sounds; });
    }

    QString out() const { return dir.filePath(u"out"_s); }
    QString outFile(const QString& name) const { return out() + u'/' + name; }

    // A source image of the given width (the engine names it in its SVG).
    QUrl image(const QString& name, int width) {
        const QString path = dir.filePath(u"src/"_s + name);
        // Names may carry a subfolder, such as "a/photo.png", which lets two sources share a file
        // name.
        QDir().mkpath(QFileInfo(path).path());
        QImage picture(width, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The format is given outright, so even "logo.jpg" holds PNG data.
        picture.save(path, "PNG");
        return QUrl::fromLocalFile(path);
    }
    // A source that is no image at all: its trace fails.
    QUrl broken(const QString& name) {
        const QString path = dir.filePath(u"src/"_s + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write("not an image");
        return QUrl::fromLocalFile(path);
    }

    // A task of the queue, completed with `svg` (saved as `savedName` in the
    // output folder's sibling when given) or failed.
    ProcessingTaskPtr task(const QUrl& source, const QByteArray& svg = "<svg/>",
                           const std::optional<QString>& savedName = std::nullopt, bool optimizeSVG = false) {
        ConversionSettings settings = ConversionSettings::defaults();
        settings.optimizeSVG = optimizeSVG;
        queue.addTasks({source}, settings, u"Preset"_s, false);
        // The queue appends the task at once, so the last one is the one just added.
        ProcessingTaskPtr added = queue.tasks().constLast();
        std::optional<QUrl> saved;
        // Nothing is written at this path. The task only carries it, for the name an export
        // derives from it.
        if (savedName) saved = QUrl::fromLocalFile(dir.filePath(u"saved/"_s + *savedName));
        added->complete(ProcessedImage(source, svg, std::nullopt, 100, svg.size(), saved, u"Preset"_s,
                                       settings, false, std::nullopt, std::nullopt));
        return added;
    }
    ProcessingTaskPtr failedTask(const QUrl& source) {
        queue.addTasks({source}, ConversionSettings::defaults(), u"Preset"_s, false);
        ProcessingTaskPtr added = queue.tasks().constLast();
        added->fail(std::make_exception_ptr(VectorizationError::invalidImage()));
        return added;
    }

    // Starts an export and waits for its end.
    bool exportAll(const QList<ProcessingTaskPtr>& tasks, ExportProfile profile,
                   const Destination& destination) {
        // The spy is connected before the start so that it cannot miss the signal. wait() reacts
        // only to a signal that arrives during the call, so this relies on start() returning
        // before the export ends.
        QSignalSpy finished(&coordinator, &ExportCoordinator::exportFinished);
        // A refused start sends no signal to wait for, so the caller gets false straight away.
        if (!coordinator.start(tasks, profile, destination)) return false;
        EXPECT_TRUE(finished.wait(30'000));
        return true;
    }
    // Paths relative to the output folder, in the order in which they were exported.
    QStringList written() const {
        QStringList names;
        for (const QUrl& url : coordinator.exportedURLs())
            names << QDir(out()).relativeFilePath(url.toLocalFile());
        return names;
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The script leaves this file behind. It stays until removed, so a test with several rounds
    // must delete it between them.
    bool optimizerRan() const { return QFile::exists(tools.path(u"ran"_s)); }

    // Members are destroyed in reverse order. The queue and the coordinator hold pointers to those
    // above them, so they must stay below what they use.
    QTemporaryDir dir;
    IsolatedSettings settings;
    ToolScripts tools;
    std::shared_ptr<ExportEngine> engine = std::make_shared<ExportEngine>();
    ImageVectorizer vectorizer{engine};
    ExternalSVGOptimizer optimizer{tools.dir()};
    // The last argument stands in for the work on a task and finishes at once, so results come
    // only from task() and failedTask().
    AsyncImageProcessingQueue queue{
        settings.store(),
        &vectorizer,
        {},
        [](AsyncImageProcessingQueue&, const ProcessingTaskPtr&, const ConversionSettings&, const QString&,
           const CancelToken&) { return QtFuture::makeReadyFuture(); }};
    ExportCoordinator coordinator{{&queue, &vectorizer, &optimizer, &settings.store()}};
    int sounds = 0;
};

TEST(ExportProgress, FractionCountsTheCurrentTaskClamped) {
    // The fraction is (completed + current) / total with current held between 0 and 1. So 1 of 4
    // at 0.5 gives 1.5 / 4 = 0.375, and at 1.7 it gives 2 / 4 = 0.5. A total of zero gives 0
    // instead of a division.
    const struct {
        int completed, total;
        double current, fraction;
    } cases[] = {
        {1, 4, 0.5, 0.375}, {1, 4, 1.7, 0.5}, {1, 4, -0.3, 0.25}, {0, 0, 0.5, 0.0}, {3, 3, 0.0, 1.0}};
    for (const auto& c : cases) {
        const ExportCoordinator::Progress progress{ExportProfile::outline, c.completed, c.total, u"a.png"_s,
                                                   c.current};
        EXPECT_DOUBLE_EQ(progress.fraction(), c.fraction)
            << c.completed << '/' << c.total << ' ' << c.current;
    }
}

TEST(ExportNames, FollowTheSavedNameAndTheProfile) {
    // The stem comes from the saved name, or from the source logo.jpg when nothing was saved.
    // Profile suffixes at its end are dropped, even several in a row, before the new one is added:
    // "art-cut-outline" becomes "art", then "art-layered". In the long case 243 letters and the 12
    // bytes of "-outline.svg" make exactly 255.
    const struct {
        std::optional<QString> saved;
        ExportProfile profile;
        QString expected;
    } cases[] = {
        {u"photo.svg"_s, ExportProfile::outline, u"photo-outline.svg"_s},
        {std::nullopt, ExportProfile::outline, u"logo-outline.svg"_s},
        {u"photo (1).svg"_s, ExportProfile::cutFile, u"photo (1)-cut.svg"_s},
        {u"photo-layered.svg"_s, ExportProfile::outline, u"photo-outline.svg"_s},
        {u"photo-layered.svg"_s, ExportProfile::standard, u"photo.svg"_s},
        {std::nullopt, ExportProfile::standard, u"logo.svg"_s},
        {u"art-cut-outline.svg"_s, ExportProfile::layered, u"art-layered.svg"_s},
        {u"logo%1-outline.svg"_s, ExportProfile::cutFile, u"logo%1-cut.svg"_s},
        // Too long: the name gives way, the suffix stays.
        {QString(250, u'a') + u".svg"_s, ExportProfile::outline, QString(243, u'a') + u"-outline.svg"_s},
    };
    for (const auto& c : cases) {
        std::optional<QUrl> saved;
        if (c.saved) saved = QUrl::fromLocalFile(u"/saved/"_s + *c.saved);
        const ProcessedImage result(QUrl::fromLocalFile(u"/src/logo.jpg"_s), "<svg/>", std::nullopt, 1, 1,
                                    saved, u"P"_s, std::nullopt, false, std::nullopt, std::nullopt);
        EXPECT_EQ(ExportCoordinator::exportFileName(result, c.profile), c.expected)
            << c.expected.toStdString();
    }
}

TEST(ExportNames, UniqueNamesCountFromTwo) {
    QTemporaryDir dir;
    // Creating the file is what takes a name. uniqueURL() is then asked again and must go one
    // number further.
    const auto make = [&](const QString& name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(ExportCoordinator::uniqueURL(dir.path(), u"photo-outline.svg"_s),
              dir.filePath(u"photo-outline.svg"_s));
    make(u"photo-outline.svg"_s);
    EXPECT_EQ(ExportCoordinator::uniqueURL(dir.path(), u"photo-outline.svg"_s),
              dir.filePath(u"photo-outline (2).svg"_s));
    make(u"photo-outline (2).svg"_s);
    EXPECT_EQ(ExportCoordinator::uniqueURL(dir.path(), u"photo-outline.svg"_s),
              dir.filePath(u"photo-outline (3).svg"_s));
    make(u"README"_s);
    // Without an extension the number goes at the very end.
    EXPECT_EQ(ExportCoordinator::uniqueURL(dir.path(), u"README"_s), dir.filePath(u"README (2)"_s));
    // A dangling link takes its name too.
    QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"link.svg"_s));
    // QFile::exists() follows links and says no for this one, so a check by that alone would hand
    // out a name that is already in the folder.
    EXPECT_EQ(ExportCoordinator::uniqueURL(dir.path(), u"link.svg"_s), dir.filePath(u"link (2).svg"_s));
}

TEST(ExportNames, UniqueNamesAreNeverReadAsPatternsAndKeepToTheLimit) {
    const QString longStem = QString(300, u'\u00e9');  // 600 bytes
    // The limit is in UTF-8 bytes, and this letter takes two. With ".svg" 125 letters make 254
    // bytes, and one more would make 256. With " (2).svg" 123 letters make 246 + 8 = 254. The
    // names with percent signs would change if they were used as a pattern for arg().
    const struct {
        QString name;
        QString free;      // when the folder is empty
        QString numbered;  // when that name is taken
    } cases[] = {
        {u"logo%1-outline.svg"_s, u"logo%1-outline.svg"_s, u"logo%1-outline (2).svg"_s},
        {u"a%2b%3.svg"_s, u"a%2b%3.svg"_s, u"a%2b%3 (2).svg"_s},
        {u"100%%.svg"_s, u"100%%.svg"_s, u"100%% (2).svg"_s},
        {u"%1"_s, u"%1"_s, u"%1 (2)"_s},
        {longStem + u".svg"_s, QString(125, u'\u00e9') + u".svg"_s, QString(123, u'\u00e9') + u" (2).svg"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.left(40).toStdString());
        QTemporaryDir dir;
        EXPECT_EQ(ExportCoordinator::uniqueURL(dir.path(), c.name), dir.filePath(c.free));
        // Takes the name the empty folder offered, so the next call has to number it.
        QFile taken(dir.filePath(c.free));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.close();
        const QString next = ExportCoordinator::uniqueURL(dir.path(), c.name);
        EXPECT_EQ(next, dir.filePath(c.numbered));
        EXPECT_LE(QFileInfo(next).fileName().toUtf8().size(), 255);
    }
}

TEST_F(ExportCoordinatorTest, OutlineOfThreeTasksThenAgainIntoTheSameFolder) {
    // One task has a saved name, one has only its source name, and one failed. The failed one is
    // left out and not counted, so the total below is 2.
    const QList<ProcessingTaskPtr> tasks{task(image(u"photo.png"_s, 11), "<svg/>", u"photo.svg"_s),
                                         task(image(u"logo.jpg"_s, 12)),
                                         failedTask(image(u"scan.png"_s, 13))};
    QSignalSpy progress(&coordinator, &ExportCoordinator::progressChanged);
    ASSERT_TRUE(coordinator.start(tasks, ExportProfile::outline, Destination::folder(out())));
    // Progress is there as soon as start() returns, before the event loop has run.
    ASSERT_TRUE(coordinator.progress());
    EXPECT_EQ(*coordinator.progress(),
              (ExportCoordinator::Progress{ExportProfile::outline, 0, 2, u"photo.png"_s, 0.0}));
    QSignalSpy finished(&coordinator, &ExportCoordinator::exportFinished);
    ASSERT_TRUE(finished.wait(30'000));
    EXPECT_EQ(written(), (QStringList{u"photo-outline.svg"_s, u"logo-outline.svg"_s}));
    EXPECT_TRUE(read(outFile(u"photo-outline.svg"_s)).contains("width 11 groupByFill 1"));
    EXPECT_TRUE(read(outFile(u"logo-outline.svg"_s)).contains("width 12"));
    EXPECT_EQ(coordinator.failureMessage(), std::nullopt);
    EXPECT_EQ(coordinator.progress(), std::nullopt);
    EXPECT_FALSE(coordinator.isExporting());
    // One sound for the whole export, not one per file.
    EXPECT_EQ(sounds, 1);
    EXPECT_FALSE(optimizerRan());
    // Folder exports leave the tasks alone.
    EXPECT_EQ(tasks[0]->result()->savedPath, QUrl::fromLocalFile(dir.filePath(u"saved/photo.svg"_s)));

    // Both names are taken now, so the new files are numbered and the first ones keep their
    // content.
    ASSERT_TRUE(exportAll(tasks, ExportProfile::outline, Destination::folder(out())));
    EXPECT_EQ(written(), (QStringList{u"photo-outline (2).svg"_s, u"logo-outline (2).svg"_s}));
    EXPECT_TRUE(read(outFile(u"photo-outline.svg"_s)).contains("width 11"));
}

TEST_F(ExportCoordinatorTest, CoincidingNamesInOneExportAreNumbered) {
    // Both sources give the stem "photo". The names are settled in task order, so the file with
    // the number holds the image of width 12.
    const QList<ProcessingTaskPtr> tasks{task(image(u"a/photo.png"_s, 11)),
                                         task(image(u"b/photo.png"_s, 12))};
    ASSERT_TRUE(exportAll(tasks, ExportProfile::cutFile, Destination::folder(out())));
    EXPECT_EQ(written(), (QStringList{u"photo-cut.svg"_s, u"photo-cut (2).svg"_s}));
    EXPECT_TRUE(read(outFile(u"photo-cut (2).svg"_s)).contains("width 12"));
}

TEST_F(ExportCoordinatorTest, StandardAndSVGSourcesWriteTheTaskSVGUnchanged) {
    // Optimizing is allowed here and asked for by both tasks, so a quiet optimizer shows that
    // these exports do not reach it at all.
    settings.store().setValue(u"autoOptimizeEnabled"_s, true);
    const QByteArray traced = "<svg><!-- as the batch left it --></svg>";
    const QByteArray source = "<svg><!-- queued without tracing --></svg>";
    const ProcessingTaskPtr photo = task(image(u"photo.png"_s, 11), traced, u"photo-layered.svg"_s, true);
    const ProcessingTaskPtr svg =
        task(QUrl::fromLocalFile(dir.filePath(u"src/drawing.SVG"_s)), source, std::nullopt, true);

    ASSERT_TRUE(exportAll({photo, svg}, ExportProfile::standard, Destination::folder(out())));
    EXPECT_EQ(written(), (QStringList{u"photo.svg"_s, u"drawing.svg"_s}));
    EXPECT_EQ(read(outFile(u"photo.svg"_s)), traced);

    // A profile that would trace an image again only changes the name of an SVG source.
    ASSERT_TRUE(exportAll({svg}, ExportProfile::layered, Destination::folder(out())));
    EXPECT_EQ(written(), QStringList{u"drawing-layered.svg"_s});
    EXPECT_EQ(read(outFile(u"drawing-layered.svg"_s)), source);
    EXPECT_EQ(engine->traces, 0);
    EXPECT_FALSE(optimizerRan());
}

TEST_F(ExportCoordinatorTest, ReTracesAreOptimizedOnlyWhenAskedAndAllowed) {
    const struct {
        const char* what;
        bool optimizeSVG;
        // Empty means that the key is removed from the store. An absent key counts as allowed.
        std::optional<bool> autoOptimize;
        bool optimized;
    } cases[] = {
        {"settings without optimization", false, std::nullopt, false},
        {"optimization switched off", true, false, false},
        {"optimization asked, key absent", true, std::nullopt, true},
        {"optimization asked and on", true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mark of an earlier round would otherwise make optimizerRan() true for this one.
        QFile::remove(tools.path(u"ran"_s));
        if (c.autoOptimize)
            settings.store().setValue(u"autoOptimizeEnabled"_s, *c.autoOptimize);
        else
            settings.store().remove(u"autoOptimizeEnabled"_s);
        // A new name and width for each round keep its output apart from the earlier ones.
        const QString name = u"img%1.png"_s.arg(++n);
        ASSERT_TRUE(exportAll({task(image(name, 20 + n), "<svg/>", std::nullopt, c.optimizeSVG)},
                              ExportProfile::layered, Destination::folder(out())));
        ASSERT_EQ(coordinator.exportedURLs().size(), 1);
        const QByteArray data = read(coordinator.exportedURLs()[0].toLocalFile());
        EXPECT_EQ(optimizerRan(), c.optimized);
        // The optimizer's output is smaller than the trace, so it is kept.
        EXPECT_EQ(data.contains("groupByFill"), !c.optimized);
    }
}

TEST_F(ExportCoordinatorTest, AFileDestinationWithStandardBecomesTheTasksSavedFile) {
    const ProcessingTaskPtr photo = task(image(u"photo.png"_s, 11), "<svg>mine</svg>", u"photo.svg"_s);
    // Plants an old save error, to see which export clears it.
    photo->modifyResult([](ProcessedImage& result) { result.saveError = u"Save cancelled."_s; });
    const QString target = dir.filePath(u"chosen.svg"_s);

    // The outline is written to the chosen file, but it is not the task's own SVG, so the saved
    // path and the error stay as they were.
    ASSERT_TRUE(exportAll({photo}, ExportProfile::outline, Destination::file(target)));
    EXPECT_TRUE(read(target).contains("width 11"));
    EXPECT_EQ(photo->result()->savedPath, QUrl::fromLocalFile(dir.filePath(u"saved/photo.svg"_s)));
    EXPECT_EQ(photo->result()->saveError, u"Save cancelled."_s);

    // The same path again: a file destination is overwritten, not numbered. With the standard
    // profile the file holds the task's own SVG, so it becomes the saved file and the old error
    // goes.
    ASSERT_TRUE(exportAll({photo}, ExportProfile::standard, Destination::file(target)));
    EXPECT_EQ(read(target), "<svg>mine</svg>");
    EXPECT_EQ(photo->result()->savedPath, QUrl::fromLocalFile(target));
    EXPECT_EQ(photo->result()->saveError, std::nullopt);
    EXPECT_EQ(coordinator.exportedURLs(), QList<QUrl>{QUrl::fromLocalFile(target)});
}

TEST_F(ExportCoordinatorTest, UnexportableRequestsChangeNothing) {
    const ProcessingTaskPtr a = task(image(u"a.png"_s, 11));
    const ProcessingTaskPtr b = task(image(u"b.png"_s, 12));
    // A successful export comes first, so that the refused ones have a list of URLs they could
    // wrongly clear.
    ASSERT_TRUE(exportAll({a}, ExportProfile::standard, Destination::folder(out())));
    ASSERT_EQ(coordinator.exportedURLs().size(), 1);
    QSignalSpy changes(&coordinator, &ExportCoordinator::exportedURLsChanged);
    // Three requests are refused: several tasks for a single file, no completed task, and no task
    // at all.
    EXPECT_FALSE(
        coordinator.start({a, b}, ExportProfile::standard, Destination::file(dir.filePath(u"x.svg"_s))));
    EXPECT_FALSE(coordinator.start({failedTask(broken(u"c.png"_s))}, ExportProfile::standard,
                                   Destination::folder(out())));
    EXPECT_FALSE(coordinator.start({}, ExportProfile::standard, Destination::folder(out())));
    EXPECT_EQ(coordinator.progress(), std::nullopt);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(coordinator.exportedURLs().size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"x.svg"_s)));
}

TEST_F(ExportCoordinatorTest, FailuresAreSummedUp) {
    const QString description = VectorizationError::invalidImage().errorDescription();
    // A single failure is told by its name and reason alone. From two on, the message gives the
    // count and quotes the first failure in task order.
    const struct {
        int failures;
        QString message;
    } cases[] = {
        {1, u"bad1.png: "_s + description},
        {2, u"2 of 5 files could not be exported. The first failure: bad1.png: "_s + description},
        {5, u"5 of 5 files could not be exported. The first failure: bad1.png: "_s + description},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        QList<ProcessingTaskPtr> tasks;
        // The first tasks of the list are the bad ones. They carry a completed result, so start()
        // accepts them, and they fail only when the outline profile has their source traced again.
        for (int i = 1; i <= 5; ++i)
            tasks << (i <= c.failures ? task(broken(u"bad%1.png"_s.arg(i)))
                                      : task(image(u"good%1.png"_s.arg(i), 30 + i)));
        sounds = 0;
        CapturedLog log;
        ASSERT_TRUE(exportAll(tasks, ExportProfile::outline, Destination::folder(out())));
        EXPECT_EQ(coordinator.failureMessage(), c.message);
        // Files of earlier rounds are still in the folder, so later ones get numbers. That is why
        // URLs are counted here and names are not compared.
        EXPECT_EQ(coordinator.exportedURLs().size(), 5 - c.failures);
        // A single failure is enough to keep the sound from playing.
        EXPECT_EQ(sounds, 0);
        const QStringList lines = log.texts(u"plumet.files"_s);
        // Each failure has its own log line, although the message quotes only the first. "Export
        // of " does not match the lines that begin with "Exported".
        EXPECT_EQ(lines.filter(u"Export of "_s).size(), c.failures);
        EXPECT_EQ(lines.first(), u"Export of bad1.png failed: "_s + description);
        EXPECT_EQ(lines.filter(u"Exported outline to "_s).size(), 5 - c.failures);
    }
    // The next start clears the summary; the main window clears it too.
    ASSERT_TRUE(coordinator.start({task(image(u"ok.png"_s, 40))}, ExportProfile::standard,
                                  Destination::folder(out())));
    // The message is gone once start() returns, not only when the new export has ended.
    EXPECT_EQ(coordinator.failureMessage(), std::nullopt);
    QSignalSpy finished(&coordinator, &ExportCoordinator::exportFinished);
    // Lets the export end before the fixture is torn down.
    ASSERT_TRUE(finished.wait(30'000));
}

TEST_F(ExportCoordinatorTest, AWriteFailureIsRecordedAndTheRestGoesOn) {
    const QList<ProcessingTaskPtr> tasks{task(image(u"a.png"_s, 11)), task(image(u"b.png"_s, 12))};
    // The folder is missing, so both writes fail. A count of 2 of 2 shows that the second task was
    // still tried.
    ASSERT_TRUE(exportAll(tasks, ExportProfile::standard, Destination::folder(dir.filePath(u"missing"_s))));
    ASSERT_TRUE(coordinator.failureMessage());
    // Only the beginning is compared, since the reason after it is left open here.
    EXPECT_TRUE(coordinator.failureMessage()->startsWith(
        u"2 of 2 files could not be exported. The first failure: a.png: "_s));
    EXPECT_TRUE(coordinator.exportedURLs().isEmpty());
}

TEST_F(ExportCoordinatorTest, CancelStopsDuringTheSecondTaskAndBusyStartsAreIgnored) {
    QList<ProcessingTaskPtr> tasks;
    for (int i = 1; i <= 4; ++i) tasks << task(image(u"t%1.png"_s.arg(i), 50 + i));
    // The widths run from 51 to 54, so this holds the trace of t2.png. It must be set before the
    // export starts.
    engine->holdWidth = 52;
    QSignalSpy finished(&coordinator, &ExportCoordinator::exportFinished);
    ASSERT_TRUE(coordinator.start(tasks, ExportProfile::outline, Destination::folder(out())));
    // The coordinator is busy from the moment start() returns, so a second start is refused even
    // before the event loop runs.
    EXPECT_FALSE(coordinator.start(tasks, ExportProfile::standard, Destination::folder(out())));
    // The second trace reports half-way, then waits for the cancellation.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return coordinator.progress() && coordinator.progress()->currentName == u"t2.png"_s &&
               coordinator.progress()->currentFraction == 0.5;
    }));
    EXPECT_EQ(coordinator.progress()->completed, 1);
    // One task done and half of the second: (1 + 0.5) / 4 = 0.375.
    EXPECT_DOUBLE_EQ(coordinator.progress()->fraction(), 0.375);
    EXPECT_FALSE(coordinator.start(tasks, ExportProfile::standard, Destination::folder(out())));
    // Cancelling releases the semaphore in the held trace, which then throws. The export ends
    // normally, with no failure message and no sound.
    coordinator.cancel();
    ASSERT_TRUE(finished.wait(30'000));
    // The file finished before the cancellation stays, and the remaining tasks are not started.
    EXPECT_EQ(written(), QStringList{u"t1-outline.svg"_s});
    EXPECT_EQ(coordinator.failureMessage(), std::nullopt);
    EXPECT_EQ(coordinator.progress(), std::nullopt);
    EXPECT_FALSE(coordinator.isExporting());
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(QDir(out()).entryList(QDir::Files), QStringList{u"t1-outline.svg"_s});
}

}  // namespace

// Names of 248 to 255 bytes are written, once free and once numbered, and
// keep the profile's suffix and the extension.
TEST_F(ExportCoordinatorTest, LongNamesAreWrittenAndKeepTheirSuffixAndExtension) {
    for (const int bytes : {248, 249, 250, 255}) {
        for (const ExportProfile profile : {ExportProfile::standard, ExportProfile::outline}) {
            SCOPED_TRACE(std::to_string(bytes) + " " + profile.rawValue().toStdString());
            // Four bytes go to ".svg", so the whole name has the wanted length. At 255 the plain
            // name just fits, but " (2)" would make 259, so four letters must go. At 248
            // "-outline" would make 256, one too many.
            const QString savedName = QString(bytes - 4, u'a') + u".svg"_s;
            const ProcessingTaskPtr t = task(image(u"long.png"_s, 7), "<svg>long</svg>", savedName);
            QStringList names;
            // The first round finds the name free and the second finds it taken by the first.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(exportAll({t}, profile, Destination::folder(out())));
                EXPECT_FALSE(coordinator.failureMessage())
                    << coordinator.failureMessage().value_or(QString()).toStdString();
                ASSERT_EQ(coordinator.exportedURLs().size(), 1);
                names << coordinator.exportedURLs()[0].fileName();
            }
            const QString tail = profile.suffix() + u" (2).svg"_s;
            EXPECT_TRUE(names[0].endsWith(profile.suffix() + u".svg"_s)) << names[0].toStdString();
            EXPECT_TRUE(names[1].endsWith(tail)) << names[1].toStdString();
            for (const QString& name : names) {
                EXPECT_LE(name.toUtf8().size(), 255);
                EXPECT_TRUE(QFileInfo(outFile(name)).size() > 0) << name.toStdString();
            }
            // The next combination can have the same shortened name, so the folder must be empty
            // again for its first round to find it free.
            QDir(out()).removeRecursively();
            QDir().mkpath(out());
            queue.clearAll();
        }
    }
}

// A name the file system refuses says so in its own words.
TEST_F(ExportCoordinatorTest, ANameTheFileSystemRefusesSaysWhy) {
    const ProcessingTaskPtr t = task(image(u"long.png"_s, 7), "<svg>long</svg>");
    // 304 bytes. A file destination is used as given, while names in a folder are shortened to
    // fit.
    const QString tooLong = outFile(QString(300, u'b') + u".svg"_s);
    ASSERT_TRUE(exportAll({t}, ExportProfile::standard, Destination::file(tooLong)));
    ASSERT_TRUE(coordinator.failureMessage());
    EXPECT_EQ(*coordinator.failureMessage(),
              u"long.png: "_s + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
}

// Another program saves under the name an export chose while the export's
// file is being written: that file keeps its name and bytes, the export
// takes the next number, and no name ever holds an empty file.
TEST_F(ExportCoordinatorTest, AFolderExportTakesItsNameOnlyWhenTheFileIsWhole) {
    const QByteArray mine = "<svg>mine</svg>";
    const ProcessingTaskPtr t = task(image(u"a.png"_s, 9), mine);
    QStringList seenEmpty;
    // The hook is called at the steps of a write, and returning 0 lets the write go on. Each call
    // also looks through the folder for files of zero bytes.
    setAtomicWriteFault([&, folder = out()](AtomicWriteStep step, const QString&) {
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            if (QFileInfo(QDir(folder).filePath(name)).size() == 0) seenEmpty << name;
        if (step == AtomicWriteStep::sync) {
            // NewOnly fails when the file exists, so the other program's file is made once and a
            // later sync leaves it alone.
            QFile theirs(QDir(folder).filePath(u"a.svg"_s));
            if (theirs.open(QIODevice::NewOnly)) theirs.write("<svg>theirs</svg>");
        }
        return 0;
    });
    // The hook outlives the test unless it is cleared, and it refers to a local list. The
    // destructor clears it even when an ASSERT leaves early, and runs before that list is gone.
    struct Unfault {
        ~Unfault() { setAtomicWriteFault({}); }
    } unfault;
    ASSERT_TRUE(exportAll({t}, ExportProfile::standard, Destination::folder(out())));
    EXPECT_EQ(coordinator.failureMessage(), std::nullopt);
    EXPECT_EQ(written(), QStringList{u"a (2).svg"_s});
    EXPECT_EQ(read(outFile(u"a.svg"_s)), "<svg>theirs</svg>");
    EXPECT_EQ(read(outFile(u"a (2).svg"_s)), mine);
    EXPECT_TRUE(seenEmpty.isEmpty()) << seenEmpty.join(u", "_s).toStdString();
    // Hidden files are listed too, so a working file left behind by the write would show up.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), (QStringList{u"a (2).svg"_s, u"a.svg"_s}));
}

// An export onto a file the user made read-only is refused with the
// system's reason and leaves the file as it was.
TEST_F(ExportCoordinatorTest, AnExportOntoAProtectedFileIsRefused) {
    const ProcessingTaskPtr t = task(image(u"a.png"_s, 9), "<svg>new</svg>");
    const QString kept = outFile(u"kept.svg"_s);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg>kept</svg>");
    file.close();
    // No one may write to the file, but its folder stays writable. A rename over it would need
    // only the folder's permission, so the refusal must come from the file's own.
    ASSERT_TRUE(
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(exportAll({t}, ExportProfile::standard, Destination::file(kept)));
    EXPECT_EQ(coordinator.failureMessage(), u"a.png: "_s + QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_EQ(read(kept), "<svg>kept</svg>");
    EXPECT_TRUE(coordinator.exportedURLs().isEmpty());
    // This export would have set the saved path on success, so an empty one shows that a failed
    // write does not touch the task.
    EXPECT_EQ(t->result()->savedPath, std::nullopt);
}
