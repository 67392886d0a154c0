// The optimize tool's document reader and passes, run with the arguments
// of every optimizer preset.
#include <QStringList>

#include "FuzzChecks.h"
#include "OptimizeOracle.h"
#include "Optimizer.h"
#include "Options.h"
#include "settings/SVGOptimizationSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    // The first input byte picks the preset and the rest is the SVG, so a seed is an SVG file with
    // one byte in front. The modulo gives every byte value a preset.
    const uint8_t flags = in.byte();
    const QByteArray svg = in.rest();
    const QList<SVGOptimizationSettings::Preset>& presets = allCases<SVGOptimizationSettings::Preset>();
    SVGOptimizationSettings settings(presets[qsizetype(flags % presets.size())]);
    const optimize::ParsedOptions parsed = optimize::parseArguments(settings.optimizerArguments());
    fuzz::require(parsed.options.has_value(), "a preset's arguments were refused");

    const optimize::OptimizeResult result = optimize::optimizeSvg(svg, *parsed.options);
    // Empty output is how a failed run shows; it must then carry an error text, and nothing
    // further is checked.
    if (result.svg.isEmpty()) {
        fuzz::require(!result.error.isEmpty(), "no output and no error");
        return 0;
    }
    // Failed runs have returned above, so success is passed as a constant.
    if (const char* broken = fuzz::optimizeOracle(svg, true, result.svg)) fuzz::fail(broken);
    const fuzz::Root before = fuzz::rootOf(svg);
    const fuzz::Root after = fuzz::rootOf(result.svg);
    // The viewBox is only demanded of the output if the input's root had one.
    if (before.wellFormed && before.attributes.hasAttribute(QLatin1String("viewBox")))
        fuzz::require(after.attributes.hasAttribute(QLatin1String("viewBox")), "the viewBox was lost");
    return 0;
}
