// The document around the shapes: header, root, the definitions of the
// gradients shapes actually use (each distinct text once, numbered in order
// of first use) and the shapes, optionally in groups of equal paint.
#include "svg/writer.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "svg/number_format.h"
#include "svg/shape_writer.h"

namespace shapewell::svg {

namespace {

constexpr std::string_view kEmptyId = "id=\"\"";

std::string gradient_definition(const Gradient& g, std::optional<int32_t> precision) {
    const auto num = [&](double v) { return format_number(v, precision); };
    std::string t;
    if (g.kind == Gradient::Kind::Linear) {
        t = "<linearGradient id=\"\" gradientUnits=\"userSpaceOnUse\" x1=\"" + num(g.x1) + "\" y1=\"" +
            num(g.y1) + "\" x2=\"" + num(g.x2) + "\" y2=\"" + num(g.y2) + "\">";
    } else {
        t = "<radialGradient id=\"\" gradientUnits=\"userSpaceOnUse\" cx=\"" + num(g.cx) + "\" cy=\"" +
            num(g.cy) + "\" r=\"" + num(g.r) + "\">";
    }
    for (const GradientStop& s : g.stops)
        t += "<stop offset=\"" + format_number(s.offset, 4) + "\" stop-color=\"" + color_text(s.color) +
             "\"/>";
    t += g.kind == Gradient::Kind::Linear ? "</linearGradient>" : "</radialGradient>";
    return t;
}

// Definition texts in order of first use; fills `numbers` for every used
// gradient index. Walks shapes in order, never a hash map.
std::vector<std::string> collect_definitions(const SvgOptions& options, const ir::Document& doc,
                                             GradientNumbers& numbers) {
    std::vector<std::string> definitions;
    std::unordered_map<std::string, std::size_t> by_text;
    std::unordered_set<uint32_t> handled;
    for (const ir::Shape& shape : doc.shapes) {
        if (!shape.paint.is_gradient()) continue;
        const uint32_t i = shape.paint.index;
        if (handled.count(i) != 0 || i >= doc.gradients.size()) continue;
        std::string text = gradient_definition(doc.gradients[i], options.path_precision);
        const auto [it, inserted] = by_text.try_emplace(std::move(text), definitions.size());
        if (inserted) definitions.push_back(it->first);
        numbers[i] = it->second;
        handled.insert(i);
    }
    return definitions;
}

// Each shape's subpaths and their segments are allocations of their own,
// scattered over the heap: while shape k is written, the subpath list of
// shape k + 2 and the first segments of shape k + 1 are fetched.
[[gnu::always_inline]] inline void fetch_ahead(const std::vector<ir::Shape>& shapes, std::size_t k) {
    if (k + 2 < shapes.size()) __builtin_prefetch(shapes[k + 2].subpaths.data());
    if (k + 1 < shapes.size() && !shapes[k + 1].subpaths.empty())
        __builtin_prefetch(shapes[k + 1].subpaths.front().data());
}

void write_shapes(const SvgOptions& options, const ir::Document& doc, const GradientNumbers& numbers,
                  std::string& out) {
    const std::vector<ir::Shape>& shapes = doc.shapes;
    if (!options.optimize_level2 && !options.group_by_fill) {
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            fetch_ahead(shapes, k);
            write_shape(options, out, shapes[k], true, numbers);
        }
        return;
    }
    std::vector<std::string> paints;
    paints.reserve(shapes.size());
    for (const ir::Shape& s : shapes) paints.push_back(write_paint(options, s, numbers));
    std::size_t i = 0;
    while (i < shapes.size()) {
        const std::string& paint = paints[i];
        std::size_t end = i + 1;
        while (end < shapes.size() && paints[end] == paint) ++end;
        if (end - i == 1 && !options.group_by_fill) {
            fetch_ahead(shapes, i);
            write_shape(options, out, shapes[i], true, numbers);
        } else {
            out += "<g " + paint + ">\n";
            for (std::size_t k = i; k < end; ++k) {
                fetch_ahead(shapes, k);
                write_shape(options, out, shapes[k], false, numbers);
            }
            out += "</g>\n";
        }
        i = end;
    }
}

}  // namespace

std::string write_document(const SvgOptions& options, const ir::Document& document) {
    std::string out;
    // Room for the usual path text up front: a 16-megapixel trace writes
    // tens of megabytes, and growing by doubling copies them again.
    std::size_t segments = 0;
    for (const ir::Shape& shape : document.shapes)
        for (const ir::Subpath& sub : shape.subpaths) segments += sub.size();
    out.reserve(1024 + 24 * segments + 64 * document.shapes.size());
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!-- Generator: chromafold Shapewell 1.0.0-alpha.4 -->\n";
    out += "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(document.width) + "\" height=\"" + std::to_string(document.height) + "\">\n";

    GradientNumbers numbers;
    if (!options.outline) {
        const std::vector<std::string> definitions = collect_definitions(options, document, numbers);
        if (!definitions.empty()) {
            out += "<defs>";
            for (std::size_t n = 0; n < definitions.size(); ++n) {
                std::string def = definitions[n];
                def.replace(def.find(kEmptyId), kEmptyId.size(), "id=\"g" + std::to_string(n) + "\"");
                out += def;
            }
            out += "</defs>\n";
        }
    }

    write_shapes(options, document, numbers, out);
    out += "</svg>\n";
    return out;
}

}  // namespace shapewell::svg
