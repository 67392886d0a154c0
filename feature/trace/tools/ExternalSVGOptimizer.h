#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

class CancelToken;
class SubprocessHandle;
struct SVGOptimizationSettings;

// Post-processes finished SVG text with the external "optimize" tool: the
// SVG goes to the tool's standard input with the settings' argument list,
// the optimized SVG comes back on its standard output. The result always
// gets the responsive rewrite of the settings (a viewBox; no fixed size when
// responsive). When the tool is missing, fails or prints nothing, the
// caller still gets a usable SVG: the input, rewritten the same way. Only a
// cancellation, a launch failure and the time limit are errors.
//
// Threading: `optimize` blocks the calling thread while the tool runs (its
// process is created, fed, read and reaped on that thread); call it from a
// worker thread, never the GUI thread. Several calls may run at once, each
// with its own process. The object holds no mutable state.
class ExternalSVGOptimizer final {
public:
    static constexpr double defaultTimeLimit = 120.0;

    // The tool in the application's resources (Resources::toolFolder).
    static const ExternalSVGOptimizer& shared();

    // Looks for the tool as "<toolFolder>/optimize", then
    // "<toolFolder>/optimize.tool".
    explicit ExternalSVGOptimizer(QString toolFolder, double timeLimitSeconds = defaultTimeLimit,
                                  std::chrono::milliseconds killGrace = std::chrono::seconds(2));

    // The first candidate at which something exists; none without a tool.
    std::optional<QString> toolPath() const;

    // Throws CancellationError (also when `cancel` fires while the tool
    // runs), ToolLaunchError, or SubprocessTimeoutError ("The SVG optimizer
    // did not finish within 120 seconds and was stopped.").
    QByteArray optimize(const QByteArray& svg, const SVGOptimizationSettings& settings,
                        const CancelToken& cancel) const;

    // One run of the tool under `handle`: the optimized SVG (rewritten), or
    // `svg` itself when the tool fails or prints nothing. Throws
    // CancellationError when the handle was terminated.
    static QByteArray run(SubprocessHandle& handle, const QString& toolPath,
                          const SVGOptimizationSettings& settings, const QByteArray& svg,
                          std::chrono::milliseconds killGrace = std::chrono::seconds(2));

    // Output size over input size; 0.0 for an empty input.
    static double compressionRatio(const QByteArray& input, const QByteArray& output);
    // Input size minus output size; negative when the output grew.
    static qint64 bytesSaved(const QByteArray& input, const QByteArray& output);

private:
    QString m_toolFolder;
    double m_timeLimit;
    std::chrono::milliseconds m_killGrace;
};
