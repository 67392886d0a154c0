/*
 * Sends corpus images, an SVG drawing and a text file posing as a PNG through the processing queue
 * with the engine from makeEngine(), saving into a temporary folder. The test spins the event loop
 * until the queue is idle, then compares each task's result with the bytes on disk and looks at
 * the stored error of the bad file. It then waits for the colour counts, which arrive later than
 * the results, and queues one image again to see how a taken name is handled. Listings of the
 * corpus taken before and after must match.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "PlumetTestPaths.h"
#include "QueueTestSupport.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "support/Corpus.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/VectorizationError.h"

using namespace Qt::StringLiterals;

namespace {

const QString corpus = QStringLiteral(PLUMET_CORPUS_DIR);

// Name order makes an index pick the same file on each run. A folder with too few images gives an
// empty string, which the caller must check.
QString corpusFile(const QString& folder, int index) {
    const QStringList names = QDir(corpus + u'/' + folder).entryList({u"*.png"_s}, QDir::Files, QDir::Name);
    return names.size() > index ? corpus + u'/' + folder + u'/' + names[index] : QString();
}

// Every path below the corpus with its size and modification time.
QStringList listing(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << u"%1 %2 %3"_s.arg(it.filePath())
                       .arg(it.fileInfo().size())
                       .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator promises no order, so two listings of an unchanged tree could differ without
    // this.
    entries.sort();
    return entries;
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(BatchEndToEnd, ConvertsAndSavesWithTheRealEngine) {
    PLUMET_NEEDS_CORPUS();
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    QTemporaryDir output, input;
    SettingsStore& store = settings.store();
    store.setValue(u"saveLocation"_s, u"custom"_s);
    store.setValue(u"maxConcurrentOperations"_s, 2);
    SecurityScopedBookmarkManager bookmarks(&store, [] { return false; });
    bookmarks.createBookmark(output.path());

    const QStringList images = {corpusFile(u"emoji64"_s, 0), corpusFile(u"emoji64"_s, 1),
                                corpusFile(u"lineart512"_s, 0), corpusFile(u"lineart512"_s, 1)};
    for (const QString& image : images) ASSERT_FALSE(image.isEmpty()) << "corpus missing";
    const QByteArray drawing =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" "
        "r=\"4\" "
        "fill=\"#c00\"/></svg>";
    const QString svgPath = input.filePath(u"drawing.svg"_s);
    const QString brokenPath = input.filePath(u"broken.png"_s);
    {
        // The inner block closes both files, so their bytes are flushed to disk before the queue
        // reads them.
        QFile svg(svgPath), broken(brokenPath);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly) && broken.open(QIODevice::WriteOnly));
        svg.write(drawing);
        broken.write("this is text, not a picture\n");
    }
    const QStringList corpusBefore = listing(corpus);

    ImageVectorizer vectorizer(ImageVectorizer::makeEngine());
    AsyncImageProcessingQueue queue(store, &vectorizer);
    queue.setBookmarkManager(&bookmarks);
    queue.setSandboxed(false);
    ConversionSettings conversion = ConversionSettings::defaults();
    conversion.optimizeSVG = false;

    QList<QUrl> urls;
    for (const QString& image : images) urls << QUrl::fromLocalFile(image);
    urls << QUrl::fromLocalFile(svgPath) << QUrl::fromLocalFile(brokenPath);
    queue.addTasks(urls, conversion, u"Balanced"_s, true);
    // The count test keeps an empty queue from passing as finished. The lambda reads live state,
    // so it serves the second batch below as well.
    const auto finished = [&] {
        return queue.totalCount() > 0 && queue.allTasksComplete() && !queue.isProcessingActive();
    };
    ASSERT_TRUE(QTest::qWaitFor(finished, 300'000));

    // Six URLs went in: four images and the SVG complete, and the text file fails without stopping
    // the others.
    EXPECT_EQ(queue.completedCount(), 5);
    EXPECT_EQ(queue.failedCount(), 1);
    // A failed task counts as done, so progress still reaches the end.
    EXPECT_EQ(queue.overallProgress(), 1.0);
    // Tasks keep the order of the URLs: 0 and 1 are from emoji64, 2 and 3 from lineart512, 4 is
    // the SVG and 5 the broken file.
    for (qsizetype i = 0; i < 5; ++i) {
        const ProcessingTaskPtr task = queue.tasks()[i];
        SCOPED_TRACE(task->fileName().toStdString());
        ASSERT_EQ(task->state(), ProcessingState::completed);
        const ProcessedImage& result = *task->result();
        const QString expectedPath =
            output.filePath(QFileInfo(task->fileName()).completeBaseName() + u".svg"_s);
        ASSERT_TRUE(result.savedPath);
        EXPECT_EQ(result.savedPath->toLocalFile(), expectedPath);
        EXPECT_EQ(read(expectedPath), result.vectorData);
        EXPECT_TRUE(QSvgRenderer(result.vectorData).isValid());
        EXPECT_EQ(result.vectorSize, result.vectorData.size());
        EXPECT_EQ(result.originalSize, QFileInfo(task->sourceURL().toLocalFile()).size());
        ASSERT_TRUE(task->thumbnailImage());
        EXPECT_EQ(task->thumbnailImage()->size(), QSize(80, 80));
    }
    EXPECT_EQ(queue.tasks()[0]->sourcePixelCount(), 64 * 64);
    EXPECT_EQ(queue.tasks()[2]->sourcePixelCount(), 512 * 512);
    // An SVG source is passed through byte for byte and gets no pixel count.
    EXPECT_EQ(queue.tasks()[4]->result()->vectorData, drawing);
    EXPECT_FALSE(queue.tasks()[4]->sourcePixelCount());

    const ProcessingTaskPtr broken = queue.tasks()[5];
    try {
        // The error is held as an exception pointer, so rethrowing it is the way to see its type.
        std::rethrow_exception(broken->error());
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.kind(), VectorizationError::Kind::invalidImage);
    } catch (...) {
        ADD_FAILURE() << "broken.png failed with another error";
    }

    // The counts follow in the background.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (qsizetype i = 0; i < 5; ++i)
                if (!queue.tasks()[i]->result()->colorCount) return false;
            return true;
        },
        60'000));
    // Only colorCount was waited for, so this relies on pathCount being set by the time that is.
    EXPECT_GT(*queue.tasks()[2]->result()->pathCount, 0);

    // The same image again gets the next free name.
    queue.addTasks({QUrl::fromLocalFile(images[0])}, conversion, u"Balanced"_s, true);
    ASSERT_TRUE(QTest::qWaitFor(finished, 300'000));
    const ProcessingTaskPtr again = queue.tasks().last();
    ASSERT_EQ(again->state(), ProcessingState::completed);
    // The first run's file still holds the plain name. Numbers start at 1 here, whereas folder
    // exports start at 2.
    EXPECT_EQ(again->result()->savedPath->fileName(),
              QFileInfo(images[0]).completeBaseName() + u" (1).svg"_s);

    EXPECT_EQ(listing(corpus), corpusBefore);
}
