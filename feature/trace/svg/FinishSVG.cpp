/*
 * Prepares a traced SVG for display or output by normalizing its root tag. A full trace is only
 * normalized, optionally as responsive; a proxy also gets the width and height passed in written
 * over its own, while its viewBox keeps the proxy's coordinates, so the smaller drawing scales up
 * to the requested size.
 */
#include "trace/svg/FinishSVG.h"

#include <QString>

#include "settings/SVGOptimizationSettings.h"
#include "shell/SettingsStore.h"
#include "trace/svg/SVGViewBox.h"

QByteArray finishSVG(const QByteArray& svg, const TraceQuality& quality, int width, int height,
                     bool responsive) {
    if (!quality.isProxy()) return SVGViewBox::normalize(svg, responsive);
    return settingRootSize(SVGViewBox::normalize(svg, false), width, height);
}

QByteArray finishSVG(const QByteArray& svg, const TraceQuality& quality, int width, int height) {
    // Only a full trace reads the default; a proxy never drops its size.
    const bool responsive =
        !quality.isProxy() &&
        SettingsStore::shared().boolValue(SVGOptimizationSettings::DefaultsKey::responsive, false);
    return finishSVG(svg, quality, width, height, responsive);
}

// Returns the SVG unchanged for a size below 1, without a root tag, or without a viewBox, since a
// new size would then crop or pad the drawing and not scale it.
QByteArray settingRootSize(const QByteArray& svg, int width, int height) {
    if (width < 1 || height < 1) return svg;
    const auto range = SVGViewBox::rootTagRange(svg);
    if (!range) return svg;
    const QString tag = QString::fromUtf8(svg.constData() + range->begin, range->end - range->begin);
    const QList<SVGViewBox::Attribute> list = SVGViewBox::attributes(tag);

    bool hasViewBox = false;
    bool hasWidth = false;
    bool hasHeight = false;
    // Points into `list`, which must stay unmodified until the rewriting is done.
    QList<const SVGViewBox::Attribute*> sizes;
    for (const SVGViewBox::Attribute& a : list) {
        const QString lower = a.name.toLower();
        if (lower == QLatin1String("viewbox")) hasViewBox = true;
        if (lower == QLatin1String("width") || lower == QLatin1String("height")) {
            sizes.append(&a);
            (lower == QLatin1String("width") ? hasWidth : hasHeight) = true;
        }
    }
    if (!hasViewBox) return svg;

    const QString widthText = QString::number(width);
    const QString heightText = QString::number(height);
    QString rewritten = tag;
    // From last to first, so a replacement of another length does not shift the ranges still to be
    // used. This relies on attributes() listing them in document order.
    for (auto it = sizes.crbegin(); it != sizes.crend(); ++it) {
        const SVGViewBox::Attribute& a = **it;
        const bool isWidth = a.name.toLower() == QLatin1String("width");
        rewritten.replace(
            a.range.begin, a.range.end - a.range.begin,
            a.name + QLatin1String("=\"") + (isWidth ? widthText : heightText) + QLatin1Char('"'));
    }
    // Position 4 is just after "<svg". For 800 x 600 with neither attribute present, the tag
    // becomes <svg height="600" width="800" ...>.
    if (!hasWidth) rewritten.insert(4, QLatin1String(" width=\"") + widthText + QLatin1Char('"'));
    if (!hasHeight) rewritten.insert(4, QLatin1String(" height=\"") + heightText + QLatin1Char('"'));
    if (rewritten == tag) return svg;

    QByteArray result;
    // The range counts bytes of the UTF-8 document, while the attribute ranges count characters of
    // the decoded tag, so the splice is made on the bytes.
    result.append(svg.constData(), range->begin);
    result.append(rewritten.toUtf8());
    result.append(svg.constData() + range->end, svg.size() - range->end);
    return result;
}
