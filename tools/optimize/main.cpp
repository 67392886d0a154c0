// optimize: reads one SVG document on stdin, writes the optimized document on
// stdout. Exit status 0 on success, 1 for a document it refuses or cannot read,
// 2 for a bad command line.

#include <QByteArray>
#include <QStringList>
#include <cstdio>

#include "Optimizer.h"
#include "Options.h"

namespace {

// Larger input is refused rather than held in memory several times over.
constexpr qsizetype kMaxInput = qsizetype(512) * 1024 * 1024;

void fail(const QString& message) {
    std::fprintf(stderr, "optimize: %s\n", message.toUtf8().constData());
}

bool readAll(std::FILE* in, QByteArray& out) {
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (out.size() + qsizetype(n) > kMaxInput) return false;
        out.append(buffer, qsizetype(n));
    }
    return !std::ferror(in);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));

    const optimize::ParsedOptions parsed = optimize::parseArguments(arguments);
    if (!parsed.options) {
        fail(parsed.error);
        return 2;
    }
    if (parsed.options->showHelp) {
        std::fputs(optimize::helpText().toUtf8().constData(), stdout);
        return 0;
    }

    QByteArray input;
    if (!readAll(stdin, input)) {
        fail(QStringLiteral("cannot read standard input (or it is larger than 512 MiB)"));
        return 1;
    }
    const optimize::OptimizeResult result = optimize::optimizeSvg(input, *parsed.options);
    if (result.svg.isEmpty()) {
        fail(result.error.isEmpty() ? QStringLiteral("empty result") : result.error);
        return 1;
    }
    if (std::fwrite(result.svg.constData(), 1, size_t(result.svg.size()), stdout) !=
            size_t(result.svg.size()) ||
        std::fflush(stdout) != 0) {
        fail(QStringLiteral("cannot write standard output"));
        return 1;
    }
    return 0;
}
