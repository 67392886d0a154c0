#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "settings/ConversionSettings.h"
#include "trace/engines/TraceEngine.h"

class TempDirectoryManager;

// Traces by running the external tracer tool: the input goes to it as a PNG
// file in the work folder, the SVG comes back as a file there; both files
// are removed on every way out. Keeps nothing between traces; several
// traces may run at once (their files have fresh UUID names).
class SubprocessTraceEngine final : public TraceEngine {
public:
    struct Prepared {
        QByteArray png;
        ConversionSettings settings;
    };

    static constexpr double kToolSeconds = 120.0;

    // `workFolder` is the work folder's manager (the shared one when null);
    // `toolSeconds` the limit of one tool run.
    explicit SubprocessTraceEngine(QString shapewellPath, const TempDirectoryManager* workFolder = nullptr,
                                   double toolSeconds = kToolSeconds);

    // The tool in the resources folder ("shapewell", then "shapewell.tool"),
    // or none.
    static std::optional<SubprocessTraceEngine> locate();
    // The same lookup inside a given folder.
    static std::optional<SubprocessTraceEngine> locate(const QString& resourcesFolder);

    QString shapewellPath() const { return m_shapewellPath; }

    QByteArray trace(const TraceInput& input, const ConversionSettings& settings, const TraceQuality& quality,
                     const CancelToken& cancel, const Progress& progress = {}) override;
    void release(const QUuid&) override {}
    std::optional<TraceStats> stats(const TraceInput&, const TraceQuality&) override { return std::nullopt; }

    // The PNG and the settings of one run: a proxy reduces the picture and
    // scales the settings; segment length and speckle are then kept in the
    // tool's ranges whatever the quality.
    static Prepared prepare(const TraceInput& input, const ConversionSettings& settings,
                            const TraceQuality& quality);

    // Removes the run's PNG file, then its SVG file; errors are ignored.
    static void removeRunFiles(const std::optional<QString>& png, const std::optional<QString>& svg);

private:
    QString m_shapewellPath;
    const TempDirectoryManager* m_workFolder;
    double m_toolSeconds;
};
