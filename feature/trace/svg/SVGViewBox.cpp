/*
 * Adapts the engine's root tag functions to Qt types: bytes go in as borrowed views, and results
 * come back as Qt strings, lists and ranges. rootTagRange and normalize count in bytes of the
 * document, while attributes counts in UTF-16 units of the tag text it is given. No state is kept
 * between calls.
 */
#include "trace/svg/SVGViewBox.h"

#include <string_view>

#include "svg/root_tag.h"

namespace SVGViewBox {

namespace {

namespace root = shapewell::svg;

// Borrows the bytes without copying, so the array must outlive the view and whatever still points
// into it.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

std::optional<Range> rootTagRange(const QByteArray& svg) {
    const auto range = root::root_tag(view(svg));
    if (!range) return std::nullopt;
    return Range{qsizetype(range->begin), qsizetype(range->end)};
}

QList<Attribute> attributes(const QString& tag) {
    const QByteArray bytes = tag.toUtf8();
    // Equal sizes mean one byte per unit, so offsets need no conversion; otherwise "é" before an
    // attribute takes two bytes but one unit.
    const bool ascii = bytes.size() == tag.size();
    // Attributes start and end at ASCII characters: a byte offset there is
    // a character boundary, counted again in UTF-16 units.
    auto unitsBefore = [&](size_t offset) {
        return ascii ? qsizetype(offset) : QString::fromUtf8(bytes.constData(), qsizetype(offset)).size();
    };
    auto text = [](std::string_view part) { return QString::fromUtf8(part.data(), qsizetype(part.size())); };
    QList<Attribute> list;
    for (const root::TagAttribute& a : root::tag_attributes(view(bytes)))
        list.append(Attribute{text(a.name), text(a.value),
                              Range{unitsBefore(a.range.begin), unitsBefore(a.range.end)}});
    return list;
}

std::optional<double> parseLength(const QString& value) {
    // The temporary UTF-8 array lives until the full expression ends, long enough for the parse.
    return root::parse_length(view(value.toUtf8()));
}

QString formatNumber(double value) {
    return fromStd(root::format_number(value));
}

QByteArray normalize(const QByteArray& svg, bool responsive) {
    const auto rewrite = root::normalized_root(view(svg), responsive);
    if (!rewrite) return svg;
    const qsizetype begin = qsizetype(rewrite->tag.begin), end = qsizetype(rewrite->tag.end);
    QByteArray result;
    // For 100 bytes with the tag at [10, 30) and 35 new bytes, this reserves 115.
    result.reserve(svg.size() - (end - begin) + qsizetype(rewrite->text.size()));
    result.append(svg.constData(), begin);
    result.append(rewrite->text.data(), qsizetype(rewrite->text.size()));
    result.append(svg.constData() + end, svg.size() - end);
    return result;
}

}  // namespace SVGViewBox
