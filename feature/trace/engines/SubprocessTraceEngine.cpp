/*
 * Traces by running the shapewell executable on files. The image is encoded as PNG into one run
 * file, the tool writes its SVG into a second, and that text is read back and finished at the
 * input's size. Preparation shrinks the image and adapts the settings together, so both describe
 * the same scale. Each trace creates its own pair of files and removes them on success and on
 * failure alike.
 */
#include "trace/engines/SubprocessTraceEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "shell/Log.h"
#include "shell/Resources.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ProxyScaling.h"
#include "trace/svg/FinishSVG.h"
#include "trace/tools/PNGEncoder.h"
#include "trace/tools/RunWithTimeLimit.h"
#include "trace/tools/TempDirectoryManager.h"
#include "trace/tools/TracerToolRun.h"

namespace {

// The platform's wording for a file error, passed on as the run's failure.
class RunFileError final : public PipelineError {
public:
    explicit RunFileError(const QString& text) : PipelineError(text) {}
    // Throwing from the derived class keeps the concrete type; done in a base class, it would cut
    // the object down to that base.
    void raise() const override { throw *this; }
    RunFileError* clone() const override { return new RunFileError(*this); }
};

// QFileInfo::exists follows links and is false for one whose target is missing. The second test
// accepts such a link too, so a true result does not prove that the file can be opened.
bool exists(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

}  // namespace

// The folder is borrowed, not owned, and must outlive the engine. Null means that the shared
// folder is looked up at each trace.
SubprocessTraceEngine::SubprocessTraceEngine(QString shapewellPath, const TempDirectoryManager* workFolder,
                                             double toolSeconds)
    : m_shapewellPath(std::move(shapewellPath)), m_workFolder(workFolder), m_toolSeconds(toolSeconds) {}

std::optional<SubprocessTraceEngine> SubprocessTraceEngine::locate() {
    return locate(Resources::toolFolder(QStringLiteral("shapewell")));
}

std::optional<SubprocessTraceEngine> SubprocessTraceEngine::locate(const QString& resourcesFolder) {
    // QDir takes an empty path as the working directory, so without this test the search would run
    // there.
    if (!resourcesFolder.isEmpty()) {
        const QDir folder(resourcesFolder);
        // The order matters: the plain name wins when both are present.
        for (const QString& name : {QStringLiteral("shapewell"), QStringLiteral("shapewell.tool")}) {
            const QString candidate = folder.filePath(name);
            if (exists(candidate)) {
                qCDebug(Log::vectorizer(), "shapewell found at %s", qUtf8Printable(candidate));
                return SubprocessTraceEngine(candidate);
            }
        }
    }
    qCInfo(Log::vectorizer(), "No shapewell executable in the app bundle");
    return std::nullopt;
}

SubprocessTraceEngine::Prepared SubprocessTraceEngine::prepare(const TraceInput& input,
                                                               const ConversionSettings& settings,
                                                               const TraceQuality& quality) {
    Prepared prepared{QByteArray(), settings};
    if (!quality.isProxy()) {
        prepared.png = PNGEncoder::encode(input);
    } else {
        const int d = quality.maxDimension();
        const int m = std::max(input.width(), input.height());
        // The same rule as for the image: 3000 by 2000 at limit 600 gives 0.2. A limit of 0 or one
        // not below the longer side gives 1.0 and leaves the scale alone.
        const double s = (m >= 1 && d >= 1 && d < m) ? double(d) / double(m) : 1.0;
        prepared.png = PNGEncoder::encode(input.downscaled(d));
        prepared.settings = ProxyScaling::scaled(settings, s);
    }
    // Done after the scaling, which can push a value out of its range, and for full quality as
    // well, so the arguments are built from values within these bounds.
    prepared.settings.segmentLength =
        std::clamp(prepared.settings.segmentLength, ProxyScaling::segmentLengthRange.lowerBound,
                   ProxyScaling::segmentLengthRange.upperBound);
    prepared.settings.filterSpeckle =
        std::clamp(prepared.settings.filterSpeckle, ProxyScaling::filterSpeckleRange.lowerBound,
                   ProxyScaling::filterSpeckleRange.upperBound);
    return prepared;
}

// Either path may be empty, when creating the files failed part way.
void SubprocessTraceEngine::removeRunFiles(const std::optional<QString>& png,
                                           const std::optional<QString>& svg) {
    TempDirectoryManager::removeItem(png);
    TempDirectoryManager::removeItem(svg);
}

QByteArray SubprocessTraceEngine::trace(const TraceInput& input, const ConversionSettings& settings,
                                        const TraceQuality& quality, const CancelToken& cancel,
                                        const Progress&) {
    input.requireMatchingPixels();
    cancel.throwIfCancelled();
    // Checked at every trace because the tool may have gone since it was located, and before the
    // encoding so that no work is wasted.
    if (!exists(m_shapewellPath)) throw VectorizationError::shapewellNotFound();
    const Prepared prepared = prepare(input, settings, quality);
    // Encoding can take a while. Stopping here is still free of cleanup, as no file exists yet.
    cancel.throwIfCancelled();

    const TempDirectoryManager& workFolder = m_workFolder ? *m_workFolder : TempDirectoryManager::shared();
    // Declared outside the try block so that the handler can see whichever files were already
    // created.
    std::optional<QString> pngPath;
    std::optional<QString> svgPath;
    try {
        // Both files are created exclusively, so nothing else can stand in
        // their place between naming and use.
        QString problem;
        pngPath = workFolder.createRunFile(QStringLiteral("png"), &problem);
        if (!pngPath) throw RunFileError(problem);
        svgPath = workFolder.createRunFile(QStringLiteral("svg"), &problem);
        if (!svgPath) throw RunFileError(problem);

        QFile png(*pngPath);
        // A write may only reach QFile's buffer, so a full disk can show up as late as the flush;
        // all three results are needed to know that the PNG is complete.
        if (!png.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            png.write(prepared.png) != prepared.png.size() || !png.flush())
            throw RunFileError(png.errorString());
        // Closed before the tool starts, so that it does not open a file still held for writing
        // here.
        png.close();

        const QStringList arguments = prepared.settings.tracerToolArguments();
        qCDebug(Log::vectorizer(), "shapewell arguments: %s",
                qUtf8Printable(arguments.join(QLatin1Char(' '))));
        // The lambda borrows the paths and arguments by reference, so they must stay alive and
        // unchanged while the tool runs.
        runWithTimeLimit(QStringLiteral("shapewell"), m_toolSeconds, cancel, [&](SubprocessHandle& handle) {
            runTracerTool(handle, m_shapewellPath, *pngPath, *svgPath, arguments);
        });

        QFile svgFile(*svgPath);
        if (!svgFile.open(QIODevice::ReadOnly)) throw RunFileError(svgFile.errorString());
        const QByteArray svg = svgFile.readAll();
        // readAll returns what it has got even when reading fails, so without this test a cut-off
        // SVG would pass as a result.
        if (svgFile.error() != QFileDevice::NoError) throw RunFileError(svgFile.errorString());
        svgFile.close();
        // The file was made empty before the run: empty means the tool wrote nothing.
        if (svg.isEmpty()) throw VectorizationError::outputNotFound();

        // Takes the original size even when the tool saw a reduced image.
        const QByteArray finished = finishSVG(svg, quality, input.width(), input.height());
        removeRunFiles(pngPath, svgPath);
        return finished;
    } catch (...) {
        // The file objects of the try block are already destroyed and closed here, so the files
        // can be removed. The bare throw then passes on the same exception with its type, which
        // keeps a cancellation distinct from a failure.
        removeRunFiles(pngPath, svgPath);
        throw;
    }
}
