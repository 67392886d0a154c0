// The main window's list under load:
//   AddAndComplete500   500 tasks added to the queue and run to completion by
//                       an instant processor, with the results list model and
//                       the main window's model following every change;
//   PaintViewport500    one paint of a 940 × 560 results list holding 500
//                       finished rows (the rows in view are painted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include "batch/AsyncImageProcessingQueue.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/ResultsList.h"
#include "shell/SettingsStore.h"

namespace {

// The benchmark names and the labels they report spell out 500 as well, so change them together.
constexpr int taskCount = 500;

// The paths are distinct, image-0.png to image-499.png, and instantProcessor never opens them.
QList<QUrl> urls() {
    QList<QUrl> list;
    for (int i = 0; i < taskCount; ++i)
        list.append(QUrl::fromLocalFile(QStringLiteral("/bench/image-%1.png").arg(i)));
    return list;
}

// Completes every started task at once, as a very fast engine would.
AsyncImageProcessingQueue::Processor instantProcessor() {
    // The task is complete before the lambda returns, so the future handed back is already
    // finished. The cancel token is ignored.
    return [](AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task,
              const ConversionSettings& settings, const QString& presetName, const CancelToken&) {
        task->start();
        task->complete(ProcessedImage(task->sourceURL(), QByteArrayLiteral("<svg/>"), std::nullopt, 120'000,
                                      40'000, std::nullopt, presetName, settings, false, std::nullopt,
                                      std::nullopt, 321));
        queue.scheduleAggregateRefresh();
        return QtFuture::makeReadyFuture();
    };
}

// Member order matters: the store needs the folder's path, the queue takes the store, and both
// models take the queue. Destruction runs in reverse, so each goes before what it refers to.
struct Fixture {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("settings.ini"))};
    AsyncImageProcessingQueue queue{store, nullptr, {}, instantProcessor()};
    MainViewModel model{store, queue, {}};
    ResultsListModel list{queue};
    QSet<QUuid> selection;

    // The body runs once every member is built, so these settings reach the store after the queue
    // and model were constructed, but before a benchmark adds tasks.
    Fixture() {
        store.setValue(QStringLiteral("autoSaveEnabled"), false);
        store.setValue(QStringLiteral("maxConcurrentOperations"), 8);
        // Both hooks go through the main window's model, so the list keeps no separate selection.
        // They capture this, so the fixture must stay where it was built.
        list.hooks().selection = [this] { return model.selection(); };
        list.hooks().setSelection = [this](const QSet<QUuid>& ids) { model.setSelection(ids); };
    }
};

void AddAndComplete500(benchmark::State& state) {
    for (auto _ : state) {
        // A new fixture each time starts from an empty queue; building and destroying it is part
        // of the measured time.
        Fixture fixture;
        fixture.queue.addTasks(urls(), ConversionSettings::defaults(), QStringLiteral("Balanced"), false);
        // The loop below pumps this thread's events, up to 10 ms a turn, rather than blocking on
        // the future, so work posted to this thread can run meanwhile.
        const QFuture<void> run = fixture.queue.startProcessing();
        while (!run.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Brings the aggregates up to date before the count is checked, rather than relying on the
        // refresh the processor scheduled.
        fixture.queue.refreshAggregatesNow();
        if (fixture.queue.completedCount() != taskCount) state.SkipWithError("not every task completed");
        benchmark::DoNotOptimize(fixture.list.rowCount());
    }
    // Counts tasks rather than iterations: 3 iterations report 1500 items.
    state.SetItemsProcessed(state.iterations() * taskCount);
}
BENCHMARK(AddAndComplete500)->Unit(benchmark::kMillisecond);

// All the setup happens once, ahead of the loop, so only the painting is timed.
void PaintViewport500(benchmark::State& state) {
    Fixture fixture;
    fixture.queue.addTasks(urls(), ConversionSettings::defaults(), QStringLiteral("Balanced"), false);
    QImage thumbnail(44, 44, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(QColor(220, 80, 60));
    // Tasks are filled in and completed directly; the queue is never started here, so
    // instantProcessor does not run.
    for (const ProcessingTaskPtr& task : fixture.queue.tasks()) {
        task->setThumbnailImage(thumbnail);
        task->setSuitability(
            Suitability{Suitability::Grade::fair, 0.5, 900, QStringLiteral("Some gradients.")});
        task->complete(ProcessedImage(task->sourceURL(), QByteArrayLiteral("<svg/>"), std::nullopt, 120'000,
                                      40'000, std::nullopt, QStringLiteral("Balanced"),
                                      ConversionSettings::defaults(), false, std::nullopt, std::nullopt,
                                      321));
    }
    fixture.queue.refreshAggregatesNow();
    MainView window(fixture.model);
    ResultsList* list = window.resultsList();
    list->resize(940, 560);
    list->show();
    // Handles the events that showing the list has posted, before the canvas takes the viewport's
    // size and the first paint is timed.
    QCoreApplication::processEvents();
    QImage canvas(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        list->viewport()->render(&painter);
        // Ends painting before the pixels are looked at and before the next iteration opens
        // another painter on the same canvas.
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    // Counts the rows the model holds, not the fewer that fit in the viewport.
    state.counters["rows"] = double(list->model()->rowCount());
}
BENCHMARK(PaintViewport500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
