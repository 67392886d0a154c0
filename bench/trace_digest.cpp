// Prints a digest of every corpus trace in every benchmark configuration,
// one line per image and configuration, so that a change meant only to be
// faster can be checked to leave every output byte as it was:
//   trace_digest > before.txt; (change, rebuild); trace_digest | diff before.txt -
// --large adds the large sheet; --filter TEXT keeps configurations whose name contains TEXT.
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "CorpusImages.h"

namespace {

uint64_t fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool large = false;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc)
            filter = argv[++i];
    }
    std::vector<bench::Image> images;
    for (const char* set : {"emoji64", "lineart512"})
        for (bench::Image& im : bench::folder(set)) images.push_back(std::move(im));
    if (large) images.push_back(bench::sheet());

    for (const bench::Config& c : bench::configurations()) {
        if (!filter.empty() && std::string(c.name).find(filter) == std::string::npos) continue;
        for (const bench::Image& im : images) {
            std::string error;
            const std::string svg = bench::trace(im, c.config, &error);
            if (svg.empty())
                std::printf("%-10s %-40s failed: %s\n", c.name, im.name.c_str(), error.c_str());
            else
                std::printf("%-10s %-40s %9zu %016llx\n", c.name, im.name.c_str(), svg.size(),
                            static_cast<unsigned long long>(fnv1a(svg)));
            std::fflush(stdout);
        }
    }
    return 0;
}
