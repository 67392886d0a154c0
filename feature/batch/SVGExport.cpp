/*
 * Shrinks an SVG in the background before export and falls back to the input bytes whenever that
 * brings no gain. The settings are read on the calling thread and copied into a pool task, which
 * runs the external optimizer and compares sizes. Cancellation and optimizer errors end inside the
 * task, so for them the future delivers the input instead of an exception.
 */
#include "batch/SVGExport.h"

#include "settings/SVGOptimizationSettings.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"
#include "trace/errors/CancellationError.h"
#include "trace/tools/ExternalSVGOptimizer.h"

using namespace Qt::StringLiterals;

namespace SVGExport {

QFuture<QByteArray> optimizedForExport(const QByteArray& data, ExportProfile profile,
                                       const CancelToken& cancel, const ExternalSVGOptimizer* optimizer,
                                       const SettingsStore* store) {
    const SettingsStore& settingsStore = store ? *store : SettingsStore::shared();
    if (!settingsStore.boolValue(u"autoOptimizeEnabled"_s, true)) return QtFuture::makeReadyFuture(data);

    SVGOptimizationSettings settings = SVGOptimizationSettings::loadFromDefaults(settingsStore);
    if (profile != ExportProfile::standard) {
        settings.mergePaths = false;
        settings.removeEmptyContainers = false;
        settings.collapseGroups = false;
    }
    const ExternalSVGOptimizer& tool = optimizer ? *optimizer : ExternalSVGOptimizer::shared();
    // The tool is held by reference while the data, settings and token are copies, so the caller's
    // own copies may go away while the task runs.
    return TaskPools::run(TaskPools::userInitiated(), [data, settings, cancel, &tool]() -> QByteArray {
        try {
            const QByteArray optimized = tool.optimize(data, settings, cancel);
            return optimized.size() < data.size() ? optimized : data;
        } catch (const CancellationError&) {
            // Cancelling is an expected outcome, so unlike the failures below it is not logged.
            return data;
        } catch (const PipelineError& error) {
            qCCritical(Log::files()).noquote()
                << u"Export optimization skipped: %1"_s.arg(error.errorDescription());
        } catch (const std::exception& error) {
            qCCritical(Log::files()).noquote()
                << u"Export optimization skipped: %1"_s.arg(QString::fromUtf8(error.what()));
        }
        return data;
    });
}

}  // namespace SVGExport
