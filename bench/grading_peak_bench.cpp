// What grading a drop costs in memory: every file given is graded
// (ImageSuitability::analyze) and thumbnailed (Thumbnails::makeThumbnail)
// at once, each call on a thread of its own, as a drop of that many images
// asks for. Prints the peak resident growth over a mark taken after a
// warm-up decode of a small file, the wall time, and how many grades and
// thumbnails came back (a reduced decode the process's allowance skips
// gives none). Run one case per process: the peak is the process's own.
//
//   grading_peak_bench [--warm-up SMALL_IMAGE] FILE...
//
// bench/drop_bench.sh runs it three times for eight 16-bit 4000x4000 PNGs
// and for six progressive 10000x10000 JPEGs. It uses only calls that older
// builds have too, so one source measures both sides of a comparison.
#include <sys/resource.h>

#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/Thumbnails.h"
#include "settings/ConversionSettings.h"
#include "trace/input/ImageSuitability.h"
#include "trace/input/TraceMemoryBudget.h"

namespace {

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lets every thread start its call at the same moment.
class StartLine {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList files = QGuiApplication::arguments().mid(1);
    QString warmUp;
    if (files.size() >= 2 && files.first() == u"--warm-up") {
        warmUp = files.at(1);
        files = files.mid(2);
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: grading_peak_bench [--warm-up SMALL_IMAGE] FILE...\n");
        return 2;
    }

    const ConversionSettings settings = ConversionSettings::defaults();
    const qint64 budget = TraceMemoryBudget::systemBudget();
    // The image plugins and the first-use allocations are loaded before the mark.
    if (!warmUp.isEmpty()) {
        if (QImage(warmUp).isNull()) {
            std::fprintf(stderr, "cannot read the warm-up image %s\n", qUtf8Printable(warmUp));
            return 1;
        }
        (void)ImageSuitability::analyze(warmUp, settings, budget);
        (void)Thumbnails::makeThumbnail(warmUp, settings, budget);
    }

    StartLine start;
    std::atomic<int> graded{0};
    std::atomic<int> thumbnailed{0};
    std::vector<std::thread> threads;
    threads.reserve(size_t(files.size()) * 2);
    for (const QString& path : files) {
        threads.emplace_back([&, path] {
            start.wait();
            if (ImageSuitability::analyze(path, settings, budget)) ++graded;
        });
        threads.emplace_back([&, path] {
            start.wait();
            if (Thumbnails::makeThumbnail(path, settings, budget)) ++thumbnailed;
        });
    }

    const long mark = peakResidentKiB();
    const auto began = std::chrono::steady_clock::now();
    start.open();
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long peak = peakResidentKiB();

    std::printf("files=%lld peak_growth_mib=%.1f wall_s=%.3f graded=%d thumbnails=%d budget_mib=%lld\n",
                static_cast<long long>(files.size()), double(peak - mark) / 1024.0, seconds, graded.load(),
                thumbnailed.load(), static_cast<long long>(budget >> 20));
    return 0;
}
