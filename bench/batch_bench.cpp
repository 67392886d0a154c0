// The batch queue end to end: the 32 small corpus images, three times each,
// through the real queue (real engine, automatic saving into a temporary
// folder) with 1, 2, 4 and 8 workers, three rounds each: the median run's
// wall time, images per second and speed-up over one worker's median, the
// process's CPU time (and the GUI thread's), page faults and context
// switches per image (what contention shows in, whatever the machine's
// load), and the resident memory before and after that run. "sheet" converts the large sheet alone and
// reports the process's peak memory. Built with the application's allocation functions.
//   batch_bench          throughput
//   batch_bench N...     throughput with these worker counts only (to profile one), speed-up
//                        over the first
//   batch_bench sheet    the large sheet, peak resident memory
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

#include "ProcessMemory.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "shell/SettingsStore.h"
#include "trace/engines/ImageVectorizer.h"

namespace {

QList<QUrl> corpusImages() {
    QList<QUrl> urls;
    for (const char* set : {"emoji64", "lineart512"}) {
        const QDir dir(QStringLiteral(PLUMET_CORPUS_DIR "/") + QString::fromLatin1(set));
        for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
            urls << QUrl::fromLocalFile(dir.filePath(name));
    }
    return urls;
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Run {
    double seconds = 0;
    qint64 completed = 0;
    qint64 failed = 0;
    double residentBefore = 0;  // MiB
    double residentAfter = 0;
    double cpuSeconds = 0;  // the whole process, user and system
    double systemSeconds = 0;
    long faults = 0;
    long switches = 0;      // voluntary and involuntary
    double guiSeconds = 0;  // the GUI thread's CPU time: every step hops through it
};

struct Usage {
    double cpu = 0, system = 0;
    long faults = 0, switches = 0;
};

// The process's (RUSAGE_SELF) or the calling thread's (RUSAGE_THREAD).
Usage processUsage(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), seconds(u.ru_stime), u.ru_minflt + u.ru_majflt,
            u.ru_nvcsw + u.ru_nivcsw};
}

// Converts `urls` with `workers` workers into `folder`; returns when the run
// has ended.
Run convert(SettingsStore& store, ImageVectorizer& vectorizer, SecurityScopedBookmarkManager& bookmarks,
            const QList<QUrl>& urls, int workers) {
    store.setValue(QStringLiteral("maxConcurrentOperations"), workers);
    AsyncImageProcessingQueue queue(store, &vectorizer);
    queue.setBookmarkManager(&bookmarks);
    queue.setSandboxed(false);
    ConversionSettings settings = ConversionSettings::defaults();
    settings.optimizeSVG = false;
    Run result;
    result.residentBefore = bench::statusMiB("VmRSS");
    const Usage start = processUsage();
    const double guiStart = processUsage(RUSAGE_THREAD).cpu;
    QElapsedTimer timer;
    timer.start();
    queue.addTasks(urls, settings, QStringLiteral("Balanced"), false);
    // Waits in an event loop as the application does: the timed overload of
    // processEvents drops WaitForMoreEvents and would spin, taking a core
    // from the workers.
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(queue.startProcessing());
    if (!watcher.isFinished()) loop.exec();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    const Usage end = processUsage();
    result.guiSeconds = processUsage(RUSAGE_THREAD).cpu - guiStart;
    result.cpuSeconds = end.cpu - start.cpu;
    result.systemSeconds = end.system - start.system;
    result.faults = end.faults - start.faults;
    result.switches = end.switches - start.switches;
    result.residentAfter = bench::statusMiB("VmRSS");
    result.completed = queue.completedCount();
    result.failed = queue.failedCount();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("plumet.*.info=false\nplumet.*.debug=false"));
    QTemporaryDir work;
    SettingsStore store(work.filePath(QStringLiteral("settings.ini")));
    SettingsStore::setShared(&store);
    const QString output = work.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    store.setValue(QStringLiteral("saveLocation"), QStringLiteral("custom"));
    SecurityScopedBookmarkManager bookmarks(&store, [] { return false; });
    bookmarks.createBookmark(output);
    ImageVectorizer vectorizer(ImageVectorizer::makeEngine());

    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("sheet")) {
        const long before = peakResidentKiB();
        const QUrl sheet =
            QUrl::fromLocalFile(QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png"));
        const Run run = convert(store, vectorizer, bookmarks, {sheet}, 1);
        std::printf(
            "SUMMARY batch sheet completed %lld failed %lld seconds %.2f peak_rss_mib %.0f (before %.0f) "
            "rss_before_mib %.0f rss_after_mib %.0f\n",
            static_cast<long long>(run.completed), static_cast<long long>(run.failed), run.seconds,
            double(peakResidentKiB()) / 1024.0, double(before) / 1024.0, run.residentBefore,
            run.residentAfter);
        return run.completed == 1 ? 0 : 1;
    }

    const QList<QUrl> images = corpusImages();
    QList<QUrl> urls;
    for (int round = 0; round < 3; ++round) urls += images;
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        if (const int n = QString::fromLocal8Bit(argv[i]).toInt(); n > 0) counts << n;
    if (counts.isEmpty()) counts = {1, 2, 4, 8};
    // Warm-up: first-use costs of the engine, the pools, the decoders and of
    // each thread's allocator heap, with as many workers as any run has.
    const Run warmUp =
        convert(store, vectorizer, bookmarks, images, *std::max_element(counts.cbegin(), counts.cend()));

    // Three rounds over the worker counts, interleaved, and each count's
    // median run: on a shared machine one run of a count can be off by a
    // tenth either way, and the speed-up would follow it.
    constexpr int kRounds = 3;
    QList<QList<Run>> runs(counts.size());
    for (int round = 0; round < kRounds; ++round)
        for (qsizetype i = 0; i < counts.size(); ++i)
            runs[i] << convert(store, vectorizer, bookmarks, urls, counts[i]);
    const auto median = [](QList<Run> all) {
        std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
        return all[all.size() / 2];
    };
    const double single = median(runs[0]).seconds;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const Run run = median(runs[i]);
        QStringList rounds;
        for (const Run& each : std::as_const(runs[i])) rounds << QString::number(each.seconds, 'f', 2);
        std::printf(
            "SUMMARY batch workers %d images %lld completed %lld failed %lld seconds %.2f images_per_second "
            "%.1f "
            "speedup %.2f rss_before_mib %.0f rss_after_mib %.0f cpu_ms_per_image %.1f sys_ms_per_image %.1f "
            "faults_per_image %.0f switches_per_image %.0f gui_ms_per_image %.2f rounds_seconds %s\n",
            counts[i], static_cast<long long>(urls.size()), static_cast<long long>(run.completed),
            static_cast<long long>(run.failed), run.seconds, double(urls.size()) / run.seconds,
            single / run.seconds, run.residentBefore, run.residentAfter,
            1000.0 * run.cpuSeconds / double(urls.size()), 1000.0 * run.systemSeconds / double(urls.size()),
            double(run.faults) / double(urls.size()), double(run.switches) / double(urls.size()),
            1000.0 * run.guiSeconds / double(urls.size()), qUtf8Printable(rounds.join(u'/')));
    }
    // What the process keeps after all its batches, against before its first.
    std::printf("SUMMARY batch memory rss_first_batch_before_mib %.0f rss_last_batch_after_mib %.0f\n",
                warmUp.residentBefore, bench::statusMiB("VmRSS"));
    return 0;
}
