#pragma once

#include <QByteArray>
#include <QFuture>

#include "trace/records/CancelToken.h"
#include "trace/records/ExportProfile.h"

class ExternalSVGOptimizer;
class SettingsStore;

// The optimization applied to an exported variant, by batch export and by
// the preview window's export alike.
namespace SVGExport {

// The SVG run through the optimizer with the stored optimizer settings
// (for every profile but standard without merging paths, removing empty
// containers or collapsing groups, so the variant's layers survive), kept
// only when strictly smaller. The input itself when "autoOptimizeEnabled" is
// stored false, when the optimizer fails ("Export optimization skipped: ..."
// on plumet.files) or when `cancel` fires. Never fails.
//
// Threading: call on the GUI thread (the settings are read there); the
// optimizer runs on the user-initiated pool and the future finishes there.
// `optimizer` and `store` (nullptr: the shared ones) must outlive the future.
QFuture<QByteArray> optimizedForExport(const QByteArray& data, ExportProfile profile,
                                       const CancelToken& cancel = CancelToken(),
                                       const ExternalSVGOptimizer* optimizer = nullptr,
                                       const SettingsStore* store = nullptr);

}  // namespace SVGExport
