// Prints a digest of every corpus trace in every benchmark configuration,
// one line per image and configuration, so that a change meant only to be
// faster can be checked to leave every output byte as it was:
//   trace_digest > before.txt; (change, rebuild); trace_digest | diff before.txt -
// --large adds the large sheet; --filter TEXT keeps configurations whose name contains TEXT.
// --presets traces in the application's built-in presets instead, set up as
// the application sets up a full trace of each image (small images doubled).
// --image PATH (repeatable) traces these files instead of the corpus;
// --out DIR also writes every SVG there, as CONFIGURATION_IMAGE.svg.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CorpusImages.h"
#include "settings/PresetManager.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/records/TraceQuality.h"

namespace {

uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A configuration's engine record for one image.
struct Setup {
    std::string name;
    std::function<PLXConfig(const bench::Image&)> config;
};

std::vector<Setup> benchSetups() {
    std::vector<Setup> out;
    for (const bench::Config& c : bench::configurations())
        out.push_back({c.name, [config = c.config](const bench::Image&) { return config; }});
    return out;
}

std::vector<Setup> presetSetups() {
    std::vector<Setup> out;
    for (const PresetMetadata& preset : PresetManager::builtInPresets()) {
        std::string name = preset.name.toStdString();
        for (char& c : name)
            if (c == ' ') c = '-';
        out.push_back({name, [settings = preset.settings](const bench::Image& im) {
                           ConversionSettings adjusted = settings;
                           adjusted.upscale = settings.effectiveUpscale(im.width, im.height);
                           return NativeTraceEngine::makeConfig(adjusted, TraceQuality::full(), false);
                       }});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool large = false, presets = false;
    std::string filter;
    QString outDir;
    std::vector<bench::Image> images;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else if (std::strcmp(argv[i], "--presets") == 0)
            presets = true;
        else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc)
            filter = argv[++i];
        else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc)
            images.push_back(bench::load(QString::fromLocal8Bit(argv[++i])));
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            outDir = QString::fromLocal8Bit(argv[++i]);
    }
    if (images.empty()) {
        for (const char* set : {"emoji64", "lineart512"})
            for (bench::Image& im : bench::folder(set)) images.push_back(std::move(im));
        if (large) images.push_back(bench::sheet());
    }
    if (!outDir.isEmpty() && !QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(outDir));
        return 1;
    }

    for (const Setup& setup : presets ? presetSetups() : benchSetups()) {
        if (!filter.empty() && setup.name.find(filter) == std::string::npos) continue;
        for (const bench::Image& im : images) {
            std::string error;
            const std::string svg = bench::trace(im, setup.config(im), &error);
            if (svg.empty()) {
                std::printf("%-12s %-40s failed: %s\n", setup.name.c_str(), im.name.c_str(), error.c_str());
            } else {
                std::printf("%-12s %-40s %9zu %016llx\n", setup.name.c_str(), im.name.c_str(), svg.size(),
                            static_cast<unsigned long long>(fnv1a(svg)));
                if (!outDir.isEmpty()) {
                    QFile file(
                        QDir(outDir).filePath(QString::fromStdString(setup.name + "_" + im.name + ".svg")));
                    if (!file.open(QIODevice::WriteOnly) ||
                        file.write(svg.data(), qint64(svg.size())) != qint64(svg.size()))
                        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                }
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
