#include "svg/shape_writer.h"

#include <cmath>
#include <initializer_list>

#include "svg/number_format.h"

namespace shapewell::svg {

namespace {

// Appends numbers joined with "," except before a "-".
void append_numbers(std::string& out, std::optional<int32_t> precision, std::initializer_list<double> values) {
    bool first = true;
    for (double v : values) {
        const std::size_t at = out.size();
        append_number(out, v, precision);
        if (!first && out[at] != '-') out.insert(at, 1, ',');
        first = false;
    }
}

// Carries the current point, the run's start and the last cubic's second
// control point across the segments of one shape; every command is the
// shortest of the candidates the optimize level allows (earliest on ties).
// Candidates are built in buffers kept across segments, so a long path
// allocates almost nothing.
class PathWriter {
public:
    PathWriter(const SvgOptions& options, std::string& out) : opt_(options), out_(out) {}

    void segment(const ir::Segment& s) {
        switch (s.kind) {
        case ir::Segment::Kind::MoveTo: move_to(s.p); break;
        case ir::Segment::Kind::LineTo: line_to(s.p); break;
        case ir::Segment::Kind::CubicTo: cubic_to(s.c1, s.c2, s.p); break;
        case ir::Segment::Kind::Close: close(); break;
        }
    }

private:
    static constexpr int kCandidates = 6;

    // Fills candidate buffer i with a command and its numbers; returns it.
    const std::string* candidate(int i, char command, std::initializer_list<double> values) {
        std::string& c = candidates_[i];
        c.clear();
        c += command;
        append_numbers(c, opt_.path_precision, values);
        return &c;
    }

    // Appends the shortest candidate; the first one wins a tie; null
    // candidates are not allowed at this level.
    void emit(std::initializer_list<const std::string*> candidates) {
        const std::string* best = nullptr;
        for (const std::string* c : candidates) {
            if (c == nullptr) continue;
            if (best == nullptr || c->size() < best->size()) best = c;
        }
        if (best != nullptr) out_ += *best;
    }

    void move_to(Point p) {
        if (!moved_) {
            out_ += 'M';
            append_numbers(out_, opt_.path_precision, {p.x, p.y});
            moved_ = true;
        } else {
            emit({candidate(0, 'M', {p.x, p.y}),
                  opt_.optimize ? candidate(1, 'm', {p.x - cur_.x, p.y - cur_.y}) : nullptr});
        }
        cur_ = p;
        start_ = p;
        prev_cubic_ = false;
    }

    void line_to(Point p) {
        const bool l2 = opt_.optimize_level2;
        const bool rel = opt_.optimize;
        const bool horizontal = l2 && p.y == cur_.y;
        const bool vertical = l2 && p.x == cur_.x;
        emit({horizontal ? candidate(0, 'H', {p.x}) : nullptr,
              horizontal && rel ? candidate(1, 'h', {p.x - cur_.x}) : nullptr,
              vertical ? candidate(2, 'V', {p.y}) : nullptr,
              vertical && rel ? candidate(3, 'v', {p.y - cur_.y}) : nullptr,
              candidate(4, 'L', {p.x, p.y}),
              rel ? candidate(5, 'l', {p.x - cur_.x, p.y - cur_.y}) : nullptr});
        cur_ = p;
        prev_cubic_ = false;
    }

    void cubic_to(Point c1, Point c2, Point e) {
        const bool rel = opt_.optimize;
        const bool smooth = opt_.optimize_level2 && prev_cubic_ &&
                            std::fabs(2.0 * cur_.x - prev_c2_.x - c1.x) < 1e-6 &&
                            std::fabs(2.0 * cur_.y - prev_c2_.y - c1.y) < 1e-6;
        const double cx = cur_.x, cy = cur_.y;
        emit({smooth ? candidate(0, 'S', {c2.x, c2.y, e.x, e.y}) : nullptr,
              smooth && rel ? candidate(1, 's', {c2.x - cx, c2.y - cy, e.x - cx, e.y - cy}) : nullptr,
              candidate(2, 'C', {c1.x, c1.y, c2.x, c2.y, e.x, e.y}),
              rel ? candidate(3, 'c', {c1.x - cx, c1.y - cy, c2.x - cx, c2.y - cy, e.x - cx, e.y - cy})
                  : nullptr});
        cur_ = e;
        prev_cubic_ = true;
        prev_c2_ = c2;
    }

    void close() {
        out_ += 'Z';
        cur_ = start_;
        prev_cubic_ = false;
    }

    const SvgOptions& opt_;
    std::string& out_;
    std::string candidates_[kCandidates];
    Point cur_;
    Point start_;
    bool moved_ = false;
    bool prev_cubic_ = false;
    Point prev_c2_;
};

void append_path_data(const SvgOptions& options, const ir::Shape& shape, std::string& out) {
    PathWriter writer(options, out);
    for (const ir::Subpath& sub : shape.subpaths)
        for (const ir::Segment& s : sub) writer.segment(s);
}

Rgba outline_color(const Paint& paint) { return paint.is_solid() ? paint.color : paint.fallback; }

}  // namespace

std::string color_text(Rgba color) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string t = "#";
    for (uint8_t c : {color.r, color.g, color.b}) {
        t += kHex[c >> 4];
        t += kHex[c & 15];
    }
    return t;
}

std::string paint_value(const ir::Shape& shape, const GradientNumbers& numbers) {
    const Paint& paint = shape.paint;
    if (paint.is_solid()) return color_text(paint.color);
    const auto it = numbers.find(paint.index);
    if (it == numbers.end()) return color_text(paint.fallback);
    return "url(#g" + std::to_string(it->second) + ")";
}

std::string write_paint(const SvgOptions& options, const ir::Shape& shape, const GradientNumbers& numbers) {
    if (options.outline) {
        return "fill=\"none\" stroke=\"" + color_text(outline_color(shape.paint)) + "\" stroke-width=\"1\"";
    }
    const std::string value = paint_value(shape, numbers);
    if (options.seam_strokes && options.seam_width > 0.0) {
        return "fill=\"" + value + "\" stroke=\"" + value + "\" stroke-width=\"" +
               format_number(options.seam_width, options.path_precision) + "\" stroke-linejoin=\"round\"";
    }
    return "fill=\"" + value + "\"";
}

std::string path_points(Point c1, Point c2, Point end, std::optional<int32_t> precision) {
    std::string out;
    append_numbers(out, precision, {c1.x, c1.y, c2.x, c2.y, end.x, end.y});
    return out;
}

std::string path_points_relative(Point c1, Point c2, Point end, Point current, std::optional<int32_t> precision) {
    std::string out;
    append_numbers(out, precision,
                   {c1.x - current.x, c1.y - current.y, c2.x - current.x, c2.y - current.y, end.x - current.x,
                    end.y - current.y});
    return out;
}

std::string path_data(const SvgOptions& options, const ir::Shape& shape) {
    std::string out;
    append_path_data(options, shape, out);
    return out;
}

void write_shape(const SvgOptions& options, std::string& out, const ir::Shape& shape, bool with_paint,
                 const GradientNumbers& numbers) {
    const std::string attrs = with_paint ? " " + write_paint(options, shape, numbers) : std::string();
    const auto num = [&](double v) { return format_number(v, options.path_precision); };

    if (!shape.primitive) {
        const std::size_t start = out.size();
        out += "<path d=\"";
        const std::size_t data_start = out.size();
        append_path_data(options, shape, out);
        if (out.size() == data_start) {
            out.resize(start);  // no path data: no element
            return;
        }
        out += '"';
        out += attrs;
        out += "/>\n";
        return;
    }
    const ir::Primitive& p = *shape.primitive;
    switch (p.kind) {
    case ir::Primitive::Kind::Circle:
        out += "<circle cx=\"" + num(p.cx) + "\" cy=\"" + num(p.cy) + "\" r=\"" + num(p.r) + "\"" + attrs + "/>\n";
        break;
    case ir::Primitive::Kind::Ellipse:
        out += "<ellipse cx=\"" + num(p.cx) + "\" cy=\"" + num(p.cy) + "\" rx=\"" + num(p.rx) + "\" ry=\"" +
               num(p.ry) + "\"" + attrs + "/>\n";
        break;
    case ir::Primitive::Kind::Rect: {
        const std::string corner = p.rx > 0.0 ? " rx=\"" + num(p.rx) + "\"" : std::string();
        out += "<rect x=\"" + num(p.x) + "\" y=\"" + num(p.y) + "\" width=\"" + num(p.width) + "\" height=\"" +
               num(p.height) + "\"" + corner + attrs + "/>\n";
        break;
    }
    }
}

}  // namespace shapewell::svg
