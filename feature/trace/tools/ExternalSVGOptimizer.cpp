/*
 * Sends SVG text through a command-line tool and takes the rewritten input as the result when the
 * tool is absent, fails or prints nothing. optimize() prepares that fallback before anything
 * starts, then has runWithTimeLimit call run() with a handle that a timeout or a cancellation can
 * terminate from another thread. run() attaches the process to the handle before starting it, so a
 * stop has something to reach, and asks the handle afterwards whether the outcome may be used.
 */
#include "trace/tools/ExternalSVGOptimizer.h"

#include <QFileInfo>
#include <memory>

#include "settings/SVGOptimizationSettings.h"
#include "shell/Log.h"
#include "shell/Resources.h"
#include "trace/errors/CancellationError.h"
#include "trace/records/CancelToken.h"
#include "trace/svg/SVGViewBox.h"
#include "trace/tools/RunWithTimeLimit.h"
#include "trace/tools/SubprocessHandle.h"
#include "trace/tools/ToolProcess.h"

using namespace Qt::StringLiterals;

const ExternalSVGOptimizer& ExternalSVGOptimizer::shared() {
    static const ExternalSVGOptimizer instance(Resources::toolFolder(u"optimize"_s));
    return instance;
}

ExternalSVGOptimizer::ExternalSVGOptimizer(QString toolFolder, double timeLimitSeconds,
                                           std::chrono::milliseconds killGrace)
    : m_toolFolder(std::move(toolFolder)), m_timeLimit(timeLimitSeconds), m_killGrace(killGrace) {}

// The empty folder is ruled out first because the candidates would otherwise become "/optimize"
// and "/optimize.tool" at the root of the file system.
std::optional<QString> ExternalSVGOptimizer::toolPath() const {
    if (m_toolFolder.isEmpty()) return std::nullopt;
    for (const QString& name : {u"optimize"_s, u"optimize.tool"_s}) {
        const QString path = m_toolFolder + u'/' + name;
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

QByteArray ExternalSVGOptimizer::optimize(const QByteArray& svg, const SVGOptimizationSettings& settings,
                                          const CancelToken& cancel) const {
    cancel.throwIfCancelled();
    const std::optional<QString> tool = toolPath();
    // Serves twice: as the answer when there is no tool, and as the `svg` of run(), so the tool
    // reads the already rewritten text.
    const QByteArray fallback = SVGViewBox::normalize(svg, settings.responsive);
    if (!tool) {
        qCCritical(Log::optimizer()) << "Optimizer not found, returning original SVG";
        return fallback;
    }
    qCInfo(Log::optimizer()).noquote()
        << u"🔧 Optimizer arguments: "_s + settings.optimizerArguments().join(u' ');
    const std::chrono::milliseconds grace = m_killGrace;
    // Capturing by reference holds because the operation runs on this thread and has ended before
    // runWithTimeLimit returns.
    return runWithTimeLimit(u"The SVG optimizer"_s, m_timeLimit, cancel, [&](SubprocessHandle& handle) {
        return run(handle, *tool, settings, fallback, grace);
    });
}

QByteArray ExternalSVGOptimizer::run(SubprocessHandle& handle, const QString& toolPath,
                                     const SVGOptimizationSettings& settings, const QByteArray& svg,
                                     std::chrono::milliseconds killGrace) {
    auto process =
        std::make_shared<ToolProcess>(ToolProcess::Options{.program = toolPath,
                                                           .arguments = settings.optimizerArguments(),
                                                           .standardInput = svg,
                                                           .killGrace = killGrace});
    // Set up before attach(), so the throws below also make the handle let go of the process.
    SubprocessHandle::DetachGuard detach(handle);
    if (!handle.attach(process)) throw CancellationError();

    // A launch failure (ToolLaunchError) goes to the caller as it is.
    const ToolProcess::Outcome outcome = process->run();
    // Tested before the exit status: a tool that was stopped must end as a cancellation, not pass
    // for an ordinary failure and yield the fallback.
    if (handle.isTerminated() || outcome.neverStarted) throw CancellationError();

    // An exit status of 0 with no output still counts as a failure, so the caller never gets an
    // empty SVG from here.
    if (outcome.exitStatus == 0 && !outcome.standardOutput.isEmpty()) {
        qCInfo(Log::optimizer()).noquote()
            << u"Optimization complete: %1 → %2 bytes"_s.arg(svg.size()).arg(outcome.standardOutput.size());
        return SVGViewBox::normalize(outcome.standardOutput, settings.responsive);
    }
    qCCritical(Log::optimizer()) << "Optimizer failed, returning original";
    return svg;
}

// 1000 bytes in and 250 out give 0.25; the empty input is caught first to avoid dividing by zero.
double ExternalSVGOptimizer::compressionRatio(const QByteArray& input, const QByteArray& output) {
    if (input.isEmpty()) return 0.0;
    return double(output.size()) / double(input.size());
}

qint64 ExternalSVGOptimizer::bytesSaved(const QByteArray& input, const QByteArray& output) {
    return qint64(input.size()) - qint64(output.size());
}
