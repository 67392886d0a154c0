// The optimize tool on the engine's SVGs of the corpus: for each preset,
// the tool's time per document and the size reduction.
//   optimizer_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

#include "CorpusImages.h"
#include "settings/SVGOptimizationSettings.h"

// Traces the corpus once, then pipes each SVG through a fresh tool process for every preset, so
// all presets work on the same input bytes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString tool = QStringLiteral(PLUMET_BINARY_DIR "/tools/optimize/optimize");

    std::vector<std::string> svgs;
    PLXConfig config;
    plx_config_default(&config);
    for (const char* set : {"emoji64", "lineart512"})
        for (const bench::Image& im : bench::folder(set)) {
            std::string err;
            std::string svg = bench::trace(im, config, &err);
            // An empty result marks a failed trace; it is reported and left out, so it doesn't
            // count among the documents below.
            if (svg.empty())
                std::fprintf(stderr, "%s: trace failed: %s\n", im.name.c_str(), err.c_str());
            else
                svgs.push_back(std::move(svg));
        }

    for (const auto preset : allCases<SVGOptimizationSettings::Preset>()) {
        const QStringList args = SVGOptimizationSettings(preset).optimizerArguments();
        uint64_t in = 0, out = 0;
        double ms = 0;
        int failed = 0;
        for (const std::string& svg : svgs) {
            QProcess p;
            QElapsedTimer t;
            // The clock starts before the process does, so the figure includes launching the tool
            // and piping the document, not just optimizing.
            t.start();
            p.start(tool, args);
            p.write(svg.data(), qint64(svg.size()));
            // Signals end of input once the pending bytes are written; a tool that reads to the
            // end would otherwise keep waiting.
            p.closeWriteChannel();
            p.waitForFinished(120000);
            ms += double(t.nsecsElapsed()) / 1e6;
            const QByteArray result = p.readAllStandardOutput();
            // The empty check also catches a tool that could not start. Failed documents add
            // nothing to either byte total, but their time stays in ms.
            if (p.exitCode() != 0 || result.isEmpty()) {
                ++failed;
                continue;
            }
            in += svg.size();
            out += uint64_t(result.size());
        }
        // With 1000 bytes in and 600 out, the reduction is 40.0%. Both divisions are guarded
        // against an empty set.
        std::printf(
            "SUMMARY optimize %-12s documents %zu failed %d bytes_in %llu bytes_out %llu reduction %.1f%% "
            "ms_per_document %.1f\n",
            storedValue(preset).toUtf8().constData(), svgs.size(), failed,
            static_cast<unsigned long long>(in), static_cast<unsigned long long>(out),
            in ? 100.0 * double(in - out) / double(in) : 0.0, svgs.empty() ? 0.0 : ms / double(svgs.size()));
    }
    return 0;
}
