#include "svg/shape_writer.h"

#include <cmath>
#include <initializer_list>

#include "svg/number_format.h"

namespace shapewell::svg {

namespace {

// Numbers of one command: "," between them, except before a "-".
class NumberList {
public:
    explicit NumberList(std::optional<int32_t> precision) : precision_(precision) {}
    NumberList& add(double v) {
        std::string t = format_number(v, precision_);
        if (!text_.empty() && t.front() != '-') text_ += ',';
        text_ += t;
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::optional<int32_t> precision_;
    std::string text_;
};

// Carries the current point, the run's start and the last cubic's second
// control point across the segments of one shape; every command is the
// shortest of the candidates the optimize level allows (earliest on ties).
class PathWriter {
public:
    explicit PathWriter(const SvgOptions& options) : opt_(options) {}

    void segment(const ir::Segment& s) {
        switch (s.kind) {
        case ir::Segment::Kind::MoveTo: move_to(s.p); break;
        case ir::Segment::Kind::LineTo: line_to(s.p); break;
        case ir::Segment::Kind::CubicTo: cubic_to(s.c1, s.c2, s.p); break;
        case ir::Segment::Kind::Close: close(); break;
        }
    }
    const std::string& data() const { return out_; }

private:
    std::string numbers(std::initializer_list<double> values) const {
        NumberList list(opt_.path_precision);
        for (double v : values) list.add(v);
        return list.text();
    }

    // Appends the shortest candidate; the first one wins a tie.
    void emit(std::initializer_list<std::string> candidates) {
        const std::string* best = nullptr;
        for (const std::string& c : candidates) {
            if (c.empty()) continue;  // candidate not allowed at this level
            if (best == nullptr || c.size() < best->size()) best = &c;
        }
        if (best != nullptr) out_ += *best;
    }

    void move_to(Point p) {
        if (!moved_) {
            out_ += "M" + numbers({p.x, p.y});
            moved_ = true;
        } else {
            emit({"M" + numbers({p.x, p.y}),
                  opt_.optimize ? "m" + numbers({p.x - cur_.x, p.y - cur_.y}) : std::string()});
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
        emit({horizontal ? "H" + numbers({p.x}) : std::string(),
              horizontal && rel ? "h" + numbers({p.x - cur_.x}) : std::string(),
              vertical ? "V" + numbers({p.y}) : std::string(),
              vertical && rel ? "v" + numbers({p.y - cur_.y}) : std::string(),
              "L" + numbers({p.x, p.y}),
              rel ? "l" + numbers({p.x - cur_.x, p.y - cur_.y}) : std::string()});
        cur_ = p;
        prev_cubic_ = false;
    }

    void cubic_to(Point c1, Point c2, Point e) {
        const bool rel = opt_.optimize;
        const bool smooth = opt_.optimize_level2 && prev_cubic_ &&
                            std::fabs(2.0 * cur_.x - prev_c2_.x - c1.x) < 1e-6 &&
                            std::fabs(2.0 * cur_.y - prev_c2_.y - c1.y) < 1e-6;
        const double cx = cur_.x, cy = cur_.y;
        emit({smooth ? "S" + numbers({c2.x, c2.y, e.x, e.y}) : std::string(),
              smooth && rel ? "s" + numbers({c2.x - cx, c2.y - cy, e.x - cx, e.y - cy}) : std::string(),
              "C" + path_points(c1, c2, e, opt_.path_precision),
              rel ? "c" + path_points_relative(c1, c2, e, cur_, opt_.path_precision) : std::string()});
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
    std::string out_;
    Point cur_;
    Point start_;
    bool moved_ = false;
    bool prev_cubic_ = false;
    Point prev_c2_;
};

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
    return NumberList(precision).add(c1.x).add(c1.y).add(c2.x).add(c2.y).add(end.x).add(end.y).text();
}

std::string path_points_relative(Point c1, Point c2, Point end, Point current, std::optional<int32_t> precision) {
    return NumberList(precision)
        .add(c1.x - current.x)
        .add(c1.y - current.y)
        .add(c2.x - current.x)
        .add(c2.y - current.y)
        .add(end.x - current.x)
        .add(end.y - current.y)
        .text();
}

std::string path_data(const SvgOptions& options, const ir::Shape& shape) {
    PathWriter writer(options);
    for (const ir::Subpath& sub : shape.subpaths)
        for (const ir::Segment& s : sub) writer.segment(s);
    return writer.data();
}

void write_shape(const SvgOptions& options, std::string& out, const ir::Shape& shape, bool with_paint,
                 const GradientNumbers& numbers) {
    const std::string attrs = with_paint ? " " + write_paint(options, shape, numbers) : std::string();
    const auto num = [&](double v) { return format_number(v, options.path_precision); };

    if (!shape.primitive) {
        const std::string d = path_data(options, shape);
        if (d.empty()) return;
        out += "<path d=\"" + d + "\"" + attrs + "/>\n";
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
