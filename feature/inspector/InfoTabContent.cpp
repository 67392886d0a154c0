/*
 * Turns the numbers of one trace into finished display text for the Info tab: a source section, a
 * vector section and the texts of the two buttons. `make` fills them from top to bottom, so the
 * order of the appends is the order of the rows. A number that is missing from the trace info
 * leaves its row out instead of showing a blank or a zero. Where an earlier trace is known, its
 * values are formatted the same way and set beside the new ones.
 */
#include "inspector/InfoTabContent.h"

#include <QKeySequence>

#include "batch/ByteCountText.h"
#include "batch/CountText.h"
#include "batch/SizeChange.h"
#include "inspector/TraceInspector.h"
#include "mainwindow/FormatDuration.h"

using namespace Qt::StringLiterals;

namespace {

using Row = InfoTabContent::Row;

Row plainRow(const QString& label, const QString& value) {
    return Row{label, std::nullopt, value, {}, {}};
}

// A comparison cell: the previous text shows only when it reads differently.
Row comparisonRow(const QString& label, const std::optional<QString>& previous, const QString& current) {
    Row row = plainRow(label, current);
    if (previous && *previous != current) row.previous = previous;
    return row;
}

}  // namespace

QString InfoTabContent::count(qint64 value) {
    return CountText::count(value);
}

InfoTabContent InfoTabContent::make(const TraceInfo& info, bool isProxy) {
    InfoTabContent content;
    const std::optional<TraceInfo::Previous>& previous = info.previous;

    content.source.title = u"Source"_s;
    content.source.rows << plainRow(u"File"_s, info.sourceName);
    if (info.sourcePixelSize)
        content.source.rows << plainRow(u"Dimensions"_s, CountText::pixelSize(*info.sourcePixelSize));
    if (info.sourceFileSize)
        content.source.rows << plainRow(u"Size"_s, ByteCountText::file(*info.sourceFileSize));

    content.vector.title = u"Vector"_s;
    content.vector.rows << plainRow(u"File"_s, info.vectorName);
    std::optional<QString> previousSize;
    if (previous) previousSize = ByteCountText::file(previous->fileSize);
    content.vector.rows << comparisonRow(u"Size"_s, previousSize, ByteCountText::file(info.vectorFileSize));
    // The change is measured against the source file, not the previous trace, so without a source
    // size there is no such row. A smaller vector gets the accent style, a larger one the hint as
    // help text.
    if (info.sourceFileSize) {
        const SizeChange change(*info.sourceFileSize, info.vectorFileSize);
        Row row = plainRow(u"Change"_s, change.label());
        if (change.isSmaller()) row.style = Row::Style::accent;
        if (change.isLarger()) row.helpText = SizeChange::photoHint();
        content.vector.rows << row;
    }
    // The member pointer picks which count of the previous trace to format. The result is nullopt
    // both when there is no previous trace and when that trace lacks this count; comparisonRow
    // then shows the current value alone.
    auto previousCount = [&](std::optional<qint64> TraceInfo::Previous::*field) -> std::optional<QString> {
        if (!previous || !((*previous).*field)) return std::nullopt;
        return count(*((*previous).*field));
    };
    if (info.pathCount)
        content.vector.rows << comparisonRow(u"Paths"_s, previousCount(&TraceInfo::Previous::pathCount),
                                             count(*info.pathCount));
    if (info.nodeCount)
        content.vector.rows << comparisonRow(u"Nodes"_s, previousCount(&TraceInfo::Previous::nodeCount),
                                             count(*info.nodeCount));
    if (info.colorCount) {
        QString colors = count(*info.colorCount);
        // With 12 colors, 3 gradients give "12 (3 gradients)" and one gives "12 (1 gradient)";
        // none or an unknown number leaves plain "12".
        if (info.gradientCount && *info.gradientCount >= 1)
            colors += u" ("_s + count(*info.gradientCount) + u" gradient"_s +
                      (*info.gradientCount == 1 ? u""_s : u"s"_s) + u")"_s;
        content.vector.rows << comparisonRow(u"Colors"_s, previousCount(&TraceInfo::Previous::colorCount),
                                             colors);
    }
    // This row is kept even without a preset name, with a dash in its place.
    content.vector.rows << plainRow(u"Preset"_s, info.preset.isEmpty() ? u"—"_s : info.preset);
    if (info.traceDuration)
        content.vector.rows << plainRow(u"Traced in"_s, formatDuration(*info.traceDuration));
    content.vector.footer =
        isProxy ? u"These are the proxy's numbers. The full trace replaces them in a moment."_s
                : u"Nodes are drawing commands across every path. Colors count flat fills and "
                  u"fitted gradients together."_s;

    content.copyTitle = u"Copy SVG Code"_s;
    // The shortcut is taken from TraceInspector and written in the platform's own notation, so the
    // help text follows a change of the key.
    content.copyHelp = u"Copy the whole SVG to the clipboard ("_s +
                       TraceInspector::copySVGShortcut().toString(QKeySequence::NativeText) + u')';
    content.openTitle = u"Open in Default App"_s;
    content.openHelp = u"Open this SVG in whichever app opens SVGs on this computer"_s;
    content.buttonsFooter =
        u"There is no source viewer: a traced photograph runs to tens of thousands of paths."_s;
    return content;
}
