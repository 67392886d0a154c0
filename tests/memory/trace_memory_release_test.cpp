#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Sanitized.h"
#include "core/IsolatedSettings.h"
#include "settings/ConversionSettings.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/records/CancelToken.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"

namespace {

// VmRSS or VmHWM of this process in MiB.
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

// Shaded tiles with speckles: many regions, gradients and a trace that
// takes over a hundred megabytes.
QString writeBusyImage(const QTemporaryDir& dir) {
    QImage image(1600, 1600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int tile = (x / 60) * 7 + (y / 60) * 13;
            const int shade = (x % 60) + (y % 60);
            const bool speck = ((x * 7919 + y * 104729) % 97) == 0;
            row[x] = speck
                         ? qRgb(250, 250, 250)
                         : qRgb((tile * 37 + shade) % 256, (tile * 59) % 256, (tile * 83 + shade / 2) % 256);
        }
    }
    const QString path = dir.filePath(QStringLiteral("busy.png"));
    image.save(path);
    return path;
}

// How a trace is made and let go of: the batch's road, and the preview's
// (its engine keeps the session until the window closes and releases it).
enum class Road { vectorizer, previewClosed };

void traceTwice(Road road, const QString& path, const ConversionSettings& settings) {
    if (road == Road::vectorizer) {
        ImageVectorizer vectorizer(ImageVectorizer::makeEngine());
        for (int i = 0; i < 2; ++i) vectorizer.vectorize(path, settings, CancelToken()).result();
        return;
    }
    NativeTraceEngine engine;
    const TraceInput input = TraceInput::fromFile(path);
    for (int i = 0; i < 2; ++i) engine.trace(input, settings, TraceQuality::full(), CancelToken());
    engine.release(input.id());
}

}  // namespace

class TraceMemoryReleaseTest : public ::testing::TestWithParam<Road> {};

// A desktop process stays open after its work: what the traces freed goes
// back to the system once the last one ends. Measured in a fresh process,
// where nothing else moves the resident size.
TEST_P(TraceMemoryReleaseTest, ResidentMemoryReturnsAfterTheLastTrace) {
#if PLUMET_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IsolatedSettings settings;
            QTemporaryDir dir;
            const QString path = writeBusyImage(dir);
            const ConversionSettings balanced = ConversionSettings::presetsByName().value(
                QStringLiteral("Balanced"), ConversionSettings::defaults());
            const double before = statusMiB("VmRSS");
            traceTwice(GetParam(), path, balanced);
            const double after = statusMiB("VmRSS");
            const double peak = statusMiB("VmHWM");
            std::fprintf(stderr, "resident before %.0f MiB, peak %.0f MiB, after %.0f MiB\n", before, peak,
                         after);
            // The traces must have grown the process for the bound to mean anything.
            std::exit(peak - before > 64 && after - before < 24 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Roads, TraceMemoryReleaseTest,
                         ::testing::Values(Road::vectorizer, Road::previewClosed));
