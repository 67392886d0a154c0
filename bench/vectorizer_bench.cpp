// The Balanced preset through ImageVectorizer, the road the batch and the
// application take, as the application allocates: milliseconds per image,
// the process's peak resident memory, and its resident memory before the
// traces and once they have ended.
//   vectorizer_bench                 lineart512/ and the large sheet, one process each set
//   vectorizer_bench SET             one set: lineart512 or sheet
//   vectorizer_bench preview         the large sheet in a preview session, full quality, then
//                                    the session closed and its input released from the engine
//   vectorizer_bench IN OUT.svg      one file, for whole-process timing (compare_potrace_colour.sh)
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string>

#include "ProcessMemory.h"
#include "settings/PresetManager.h"
#include "shell/SettingsStore.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/records/CancelToken.h"
#include "trace/records/TraceInput.h"
#include "trace/session/TraceSession.h"

namespace {

QStringList setFiles(const QString& set) {
    if (set == QStringLiteral("sheet"))
        return {QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png")};
    const QDir dir(QStringLiteral(PLUMET_CORPUS_DIR "/") + set);
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// Traces `files` one after another; the SVG goes to `output` when one file is given.
int traceFiles(const QString& set, const QStringList& files, const QString& output) {
    const std::optional<ConversionSettings> balanced = PresetManager::settings(QStringLiteral("Balanced"));
    if (!balanced || files.isEmpty()) return 2;
    ImageVectorizer vectorizer(ImageVectorizer::makeEngine());
    const double before = bench::statusMiB("VmRSS");
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        QFuture<QByteArray> run = vectorizer.vectorize(file, *balanced, CancelToken());
        try {
            const QByteArray svg = run.result();
            if (!output.isEmpty()) {
                QFile out(output);
                if (!out.open(QIODevice::WriteOnly) || out.write(svg) != svg.size()) ++failed;
            }
        } catch (...) {
            ++failed;
        }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (output.isEmpty())
        std::printf(
            "SUMMARY vectorizer Balanced %-10s images %lld failed %d ms_per_image %.0f peak_rss_mib %.0f "
            "rss_before_mib %.0f rss_after_mib %.0f\n",
            qUtf8Printable(set), static_cast<long long>(files.size()), failed, ms / double(files.size()),
            bench::statusMiB("VmHWM"), before, bench::statusMiB("VmRSS"));
    return failed == 0 ? 0 : 1;
}

// The preview's road: a session on the sheet traces it at full quality;
// closing it lets go of the session and of the engine's copy of the input.
int previewSheet() {
    const std::optional<ConversionSettings> balanced = PresetManager::settings(QStringLiteral("Balanced"));
    if (!balanced) return 2;
    const std::shared_ptr<TraceEngine> engine = ImageVectorizer::makeEngine();
    const double before = bench::statusMiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    auto session = std::make_unique<TraceSession>(
        TraceInput::fromFile(setFiles(QStringLiteral("sheet")).front()), engine, std::nullopt, std::nullopt,
        std::chrono::milliseconds(0), TraceSession::previewIdleDelay, TraceSession::previewProxyDimension);
    QFuture<QByteArray> full = session->fullSVG(*balanced, {}, CancelToken());
    full.waitForFinished();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double open = bench::statusMiB("VmRSS");
    const QUuid id = session->input().id();
    session.reset();
    engine->release(id);
    // The sessions' last threads end a moment later and only then hand
    // memory back: the figure is taken once it stops falling (at most 3 s).
    QElapsedTimer closing;
    closing.start();
    double closed = bench::statusMiB("VmRSS");
    while (closing.elapsed() < 3000) {
        QThread::msleep(50);
        const double now = bench::statusMiB("VmRSS");
        if (now >= closed - 1) break;
        closed = now;
    }
    std::printf(
        "SUMMARY vectorizer Balanced preview    ms %.0f peak_rss_mib %.0f rss_before_mib %.0f rss_open_mib "
        "%.0f "
        "rss_closed_mib %.0f closed_after_ms %lld\n",
        ms, bench::statusMiB("VmHWM"), before, open, closed, static_cast<long long>(closing.elapsed()));
    return full.resultCount() == 1 ? 0 : 1;
}

// Each set in a child process of its own, so that its peak is its own.
int runSet(const QString& set) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int result = traceFiles(set, setFiles(set), {});
        std::fflush(nullptr);  // _exit would drop what is buffered
        _exit(result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("plumet.*.info=false\nplumet.*.debug=false"));
    QTemporaryDir work;
    SettingsStore store(work.filePath(QStringLiteral("settings.ini")));
    SettingsStore::setShared(&store);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2) return traceFiles(QStringLiteral("file"), {args[0]}, args[1]);
    if (args.size() == 1 && args[0] == QStringLiteral("preview")) return previewSheet();
    if (args.size() == 1) return traceFiles(args[0], setFiles(args[0]), {});
    int result = 0;
    for (const QString& set : {QStringLiteral("lineart512"), QStringLiteral("sheet")}) result |= runSet(set);
    return result;
}
