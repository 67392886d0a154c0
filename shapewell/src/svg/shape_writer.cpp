#include "svg/shape_writer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

#include "svg/number_format.h"

namespace shapewell::svg {

namespace {

// Writes v after the `size` chars of `text` (room for kNumberTextMax + 1
// more), joined with "," unless it is the first or starts with "-";
// returns the new size, or 0 when v needs the general formatter.
std::size_t join_number(char* text, std::size_t size, bool first, double v,
                        std::optional<int32_t> precision) {
    const std::size_t n = number_text(text + size, v, precision, !first);
    return n == 0 ? 0 : size + n;
}

// Appends numbers joined with "," except before a "-", gathered in a
// local buffer that goes to `out` in one append.
void append_numbers(std::string& out, std::optional<int32_t> precision, std::span<const double> values) {
    char text[8 * (kNumberTextMax + 1)];
    std::size_t size = 0;
    bool first = true;
    for (double v : values) {
        if (size + kNumberTextMax + 1 > sizeof text) {
            out.append(text, size);
            size = 0;
        }
        if (const std::size_t joined = join_number(text, size, first, v, precision)) {
            size = joined;
        } else {
            out.append(text, size);
            size = 0;
            const std::string general = format_number(v, precision);
            if (!first && general[0] != '-') out += ',';
            out += general;
        }
        first = false;
    }
    out.append(text, size);
}

void append_numbers(std::string& out, std::optional<int32_t> precision,
                    std::initializer_list<double> values) {
    append_numbers(out, precision, std::span<const double>(values.begin(), values.size()));
}

// One command with its numbers, not yet written.
struct Candidate {
    char command = 0;
    int count = 0;
    double values[6] = {};
};

Candidate make(char command, std::initializer_list<double> values) {
    Candidate c;
    c.command = command;
    for (double v : values) c.values[c.count++] = v;
    return c;
}

// Length of a candidate's text; 0 when a number needs the general
// formatter. Measuring stops once the length passes `limit`: any value
// above it is returned then.
std::size_t text_length(const Candidate& c, std::optional<int32_t> precision, std::size_t limit) {
    std::size_t total = 1;
    for (int i = 0; i < c.count && total <= limit; ++i) {
        bool negative = false;
        const std::size_t n = number_length(c.values[i], precision, negative);
        if (n == 0) return 0;
        total += n + (i > 0 && !negative ? 1 : 0);
    }
    return total;
}

// A length that a candidate's text is sure to reach, from the integer
// digits of its numbers' magnitudes (rounding never shortens them) and one
// "," or "-" between numbers; 0 when a number is not finite or needs the
// general formatter, where only measuring tells.
std::size_t length_at_least(const Candidate& c, std::optional<int32_t> precision) {
    if (!precision.has_value() || *precision < 0 || *precision > 17) return 0;
    const double scale = detail::kPowers[*precision];
    std::size_t total = static_cast<std::size_t>(c.count);  // the command and the separators
    for (int i = 0; i < c.count; ++i) {
        const double a = std::fabs(c.values[i]);
        if (!(a * scale < detail::kExactScaled)) return 0;
        total += 1 + (a >= 10.0 ? 1 : 0) + (a >= 100.0 ? 1 : 0) + (a >= 1000.0 ? 1 : 0);
    }
    return total;
}

void append_candidate(std::string& out, const Candidate& c, std::optional<int32_t> precision) {
    out += c.command;
    append_numbers(out, precision, std::span<const double>(c.values, static_cast<std::size_t>(c.count)));
}

// Room for a candidate's text: its command and six numbers, each with a
// joining ",".
constexpr std::size_t kCandidateTextMax = 1 + 6 * (kNumberTextMax + 1);

// A candidate's text as append_candidate writes it, into `text`; 0 when a
// number needs the general formatter.
std::size_t candidate_text(char* text, const Candidate& c, std::optional<int32_t> precision) {
    text[0] = c.command;
    std::size_t size = 1;
    for (int i = 0; i < c.count && size != 0; ++i)
        size = join_number(text, size, i == 0, c.values[i], precision);
    return size;
}

// Carries the current point, the run's start and the last cubic's second
// control point across the segments of one shape; every command is the
// shortest of the candidates the optimize level allows (earliest on ties).
// Candidates are measured without being written; only the chosen one is.
class PathWriter {
public:
    PathWriter(const SvgOptions& options, std::string& out) : opt_(options), out_(out) {}

    void segment(const ir::Segment& s) {
        switch (s.kind) {
            case ir::Segment::Kind::MoveTo:
                move_to(s.p);
                break;
            case ir::Segment::Kind::LineTo:
                line_to(s.p);
                break;
            case ir::Segment::Kind::CubicTo:
                cubic_to(s.c1, s.c2, s.p);
                break;
            case ir::Segment::Kind::Close:
                close();
                break;
        }
    }

private:
    static constexpr int kCandidates = 6;

    // Appends the shortest of the first `count` candidates whose flag is
    // set; the first one wins a tie. They are measured from the last one
    // back: the later, relative forms are mostly the shorter, and an
    // earlier one's measuring stops once it is longer than the best so far
    // (being earlier, it wins when equal).
    // The last one, measured in full anyway, is written into a local
    // buffer as it is measured, so that when it is chosen (mostly) its
    // numbers are not formatted a second time.
    void emit(const Candidate* candidates, const bool* allowed, int count) {
        int best = -1;
        std::size_t best_length = SIZE_MAX;
        char last[kCandidateTextMax];
        if (allowed[count - 1]) {
            best_length = candidate_text(last, candidates[count - 1], opt_.path_precision);
            if (best_length == 0) return emit_by_text(candidates, allowed, count);
            best = count - 1;
        }
        for (int i = count - 2; i >= 0; --i) {
            if (!allowed[i]) continue;
            // Sure to be longer than the best: measuring it would stop
            // there without meeting a number that needs the general path.
            if (length_at_least(candidates[i], opt_.path_precision) > best_length) continue;
            const std::size_t length = text_length(candidates[i], opt_.path_precision, best_length);
            if (length == 0) return emit_by_text(candidates, allowed, count);
            if (length <= best_length) {
                best = i;
                best_length = length;
            }
        }
        if (best == count - 1)
            out_.append(last, best_length);
        else if (best >= 0)
            append_candidate(out_, candidates[best], opt_.path_precision);
    }

    // The same choice for numbers that only the general formatter writes.
    void emit_by_text(const Candidate* candidates, const bool* allowed, int count) {
        const std::string* best = nullptr;
        for (int i = 0; i < count; ++i) {
            if (!allowed[i]) continue;
            std::string& text = texts_[i];
            text.clear();
            append_candidate(text, candidates[i], opt_.path_precision);
            if (best == nullptr || text.size() < best->size()) best = &text;
        }
        if (best != nullptr) out_ += *best;
    }

    void move_to(Point p) {
        if (!moved_) {
            append_candidate(out_, make('M', {p.x, p.y}), opt_.path_precision);
            moved_ = true;
        } else {
            const Candidate c[2] = {make('M', {p.x, p.y}), make('m', {p.x - cur_.x, p.y - cur_.y})};
            const bool allowed[2] = {true, opt_.optimize};
            emit(c, allowed, 2);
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
        const Candidate c[6] = {make('H', {p.x}),      make('h', {p.x - cur_.x}),
                                make('V', {p.y}),      make('v', {p.y - cur_.y}),
                                make('L', {p.x, p.y}), make('l', {p.x - cur_.x, p.y - cur_.y})};
        const bool allowed[6] = {horizontal, horizontal && rel, vertical, vertical && rel, true, rel};
        emit(c, allowed, 6);
        cur_ = p;
        prev_cubic_ = false;
    }

    void cubic_to(Point c1, Point c2, Point e) {
        const bool rel = opt_.optimize;
        const bool smooth = opt_.optimize_level2 && prev_cubic_ &&
                            std::fabs(2.0 * cur_.x - prev_c2_.x - c1.x) < 1e-6 &&
                            std::fabs(2.0 * cur_.y - prev_c2_.y - c1.y) < 1e-6;
        const double cx = cur_.x, cy = cur_.y;
        const Candidate c[4] = {make('S', {c2.x, c2.y, e.x, e.y}),
                                make('s', {c2.x - cx, c2.y - cy, e.x - cx, e.y - cy}),
                                make('C', {c1.x, c1.y, c2.x, c2.y, e.x, e.y}),
                                make('c', {c1.x - cx, c1.y - cy, c2.x - cx, c2.y - cy, e.x - cx, e.y - cy})};
        const bool allowed[4] = {smooth, smooth && rel, true, rel};
        emit(c, allowed, 4);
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
    std::string texts_[kCandidates];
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

Rgba outline_color(const Paint& paint) {
    return paint.is_solid() ? paint.color : paint.fallback;
}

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

std::string path_points_relative(Point c1, Point c2, Point end, Point current,
                                 std::optional<int32_t> precision) {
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
            out += "<circle cx=\"" + num(p.cx) + "\" cy=\"" + num(p.cy) + "\" r=\"" + num(p.r) + "\"" +
                   attrs + "/>\n";
            break;
        case ir::Primitive::Kind::Ellipse:
            out += "<ellipse cx=\"" + num(p.cx) + "\" cy=\"" + num(p.cy) + "\" rx=\"" + num(p.rx) +
                   "\" ry=\"" + num(p.ry) + "\"" + attrs + "/>\n";
            break;
        case ir::Primitive::Kind::Rect: {
            const std::string corner = p.rx > 0.0 ? " rx=\"" + num(p.rx) + "\"" : std::string();
            out += "<rect x=\"" + num(p.x) + "\" y=\"" + num(p.y) + "\" width=\"" + num(p.width) +
                   "\" height=\"" + num(p.height) + "\"" + corner + attrs + "/>\n";
            break;
        }
    }
}

}  // namespace shapewell::svg
