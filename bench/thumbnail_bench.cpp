// A row's thumbnail of a many-page or many-frame file against one decode of
// its first frame: the thumbnail reads that frame alone, so its time (and,
// run one case per process under `/usr/bin/time -v`, its peak memory) stays
// near the single decode's. The files come from PLUMET_THUMBNAIL_FILES,
// separated by ':' (say a 300-page TIFF and a 1,000-frame animated WebP);
// without it there is nothing to measure.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include "batch/Thumbnails.h"
#include "trace/input/ImageFileDecoder.h"

namespace {

void thumbnail(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        const auto made = Thumbnails::makeThumbnail(path);
        if (!made) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(made);
    }
}

void firstFrame(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        const QImage image = ImageFileDecoder::decode(path, int(Thumbnails::kLongerSide));
        benchmark::DoNotOptimize(image);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList files =
        qEnvironmentVariable("PLUMET_THUMBNAIL_FILES").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& path : files) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        benchmark::RegisterBenchmark(("Thumbnail/" + name).c_str(), thumbnail, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FirstFrameDecode/" + name).c_str(), firstFrame, path)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
