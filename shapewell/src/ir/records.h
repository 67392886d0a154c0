// Records that pass between the stages of one trace: colours and paints,
// the image, regions and segmentations, gradients, fitted paths and the
// shape document the tidying passes rewrite and the SVG writer prints.
// Everything here lives on the trace's worker thread; only the image and
// mosaic records are shared (reference-counted, never written once shared).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chromafold/binary_image.h"

namespace shapewell {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Solid colour, or a gradient of the owning list with a one-colour stand-in.
struct Paint {
    enum class Kind : uint8_t { Solid = 0, Gradient = 1 };
    Kind kind = Kind::Solid;
    Rgba color;          // Solid: the colour (alpha carried, never printed)
    uint32_t index = 0;  // Gradient: index into the gradient list
    Rgba fallback;       // Gradient: colour used wherever one colour is needed

    static Paint solid(Rgba c) {
        Paint p;
        p.kind = Kind::Solid;
        p.color = c;
        return p;
    }
    static Paint gradient(uint32_t i, Rgba fb) {
        Paint p;
        p.kind = Kind::Gradient;
        p.index = i;
        p.fallback = fb;
        return p;
    }
    bool is_solid() const { return kind == Kind::Solid; }
    bool is_gradient() const { return kind == Kind::Gradient; }
    // The one colour that stands for this paint.
    Rgba representative() const { return is_solid() ? color : fallback; }

    friend bool operator==(const Paint& a, const Paint& b) {
        if (a.kind != b.kind) return false;
        return a.is_solid() ? a.color == b.color : (a.index == b.index && a.fallback == b.fallback);
    }
};

// RGBA8, straight alpha, rows top to bottom without padding.
struct ImageRecord {
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
    uint64_t width = 0;
    uint64_t height = 0;

    const uint8_t* pixel(uint64_t x, uint64_t y) const { return pixels.data() + (y * width + x) * 4; }
    Rgba rgba(uint64_t x, uint64_t y) const {
        const uint8_t* p = pixel(x, y);
        return Rgba{p[0], p[1], p[2], p[3]};
    }
};

// Shared, immutable once handed out.
using RgbaImage = std::shared_ptr<const ImageRecord>;

struct Region {
    chromafold::BinaryImage mask;  // extent chosen by the producer
    int32_t origin_x = 0;          // image position of mask pixel (0, 0)
    int32_t origin_y = 0;
    Paint paint;

    uint64_t pixel_count() const { return mask.count_ones(); }
};

struct GradientStop {
    double offset = 0.0;  // in [0, 1], stops kept ascending
    Rgba color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct Gradient {
    enum class Kind : uint8_t { Linear = 0, Radial = 1 };
    Kind kind = Kind::Linear;
    std::vector<GradientStop> stops;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // Linear: offset 0 at (x1,y1), 1 at (x2,y2)
    double cx = 0, cy = 0, r = 0;           // Radial: offset 0 at centre, 1 at distance r

    static Gradient linear(std::vector<GradientStop> s, double x1, double y1, double x2, double y2) {
        Gradient g;
        g.kind = Kind::Linear;
        g.stops = std::move(s);
        g.x1 = x1;
        g.y1 = y1;
        g.x2 = x2;
        g.y2 = y2;
        return g;
    }
    static Gradient radial(std::vector<GradientStop> s, double cx, double cy, double r) {
        Gradient g;
        g.kind = Kind::Radial;
        g.stops = std::move(s);
        g.cx = cx;
        g.cy = cy;
        g.r = r;
        return g;
    }
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

namespace mosaic {
struct MosaicRegions;
}

// The regions a front end found, in painting order (later above earlier).
// Copying deep-copies regions and gradients and shares image and mosaic,
// which is exactly the clone the region passes work on.
struct Segmentation {
    std::vector<Region> regions;
    std::vector<Gradient> gradients;
    RgbaImage image;                                      // may be empty until the driver attaches one
    std::shared_ptr<const mosaic::MosaicRegions> mosaic;  // set by the mosaic colour cap
    uint32_t width = 0;
    uint32_t height = 0;

    Segmentation clone() const { return *this; }
};

struct Point {
    double x = 0.0, y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct CubicCurve {
    Point p0, p1, p2, p3;  // start, control 1, control 2, end
    friend bool operator==(const CubicCurve&, const CubicCurve&) = default;
};

// What fitters return and simplifiers take: a polyline or a run of cubics,
// each curve starting where the previous one ended.
struct FittedPath {
    enum class Kind : uint8_t { Polyline = 0, Curves = 1 };
    Kind kind = Kind::Polyline;
    std::vector<Point> points;
    std::vector<CubicCurve> curves;

    static FittedPath polyline(std::vector<Point> p) {
        FittedPath f;
        f.kind = Kind::Polyline;
        f.points = std::move(p);
        return f;
    }
    static FittedPath from_curves(std::vector<CubicCurve> c) {
        FittedPath f;
        f.kind = Kind::Curves;
        f.curves = std::move(c);
        return f;
    }
    bool is_polyline() const { return kind == Kind::Polyline; }
    bool is_curves() const { return kind == Kind::Curves; }
    friend bool operator==(const FittedPath&, const FittedPath&) = default;
};

namespace ir {

struct Segment {
    enum class Kind : uint8_t { MoveTo = 0, LineTo = 1, CubicTo = 2, Close = 3 };
    Kind kind = Kind::MoveTo;
    Point c1, c2;  // CubicTo controls
    Point p;       // MoveTo/LineTo point, CubicTo end point

    static Segment move_to(Point p) {
        Segment s;
        s.kind = Kind::MoveTo;
        s.p = p;
        return s;
    }
    static Segment line_to(Point p) {
        Segment s;
        s.kind = Kind::LineTo;
        s.p = p;
        return s;
    }
    static Segment cubic_to(Point c1, Point c2, Point p) {
        Segment s;
        s.kind = Kind::CubicTo;
        s.c1 = c1;
        s.c2 = c2;
        s.p = p;
        return s;
    }
    static Segment close() {
        Segment s;
        s.kind = Kind::Close;
        return s;
    }
    friend bool operator==(const Segment&, const Segment&) = default;
};

using Subpath = std::vector<Segment>;

struct Primitive {
    enum class Kind : uint8_t { Circle = 0, Ellipse = 1, Rect = 2 };
    Kind kind = Kind::Circle;
    double cx = 0, cy = 0, r = 0;                // Circle (cx, cy also Ellipse)
    double rx = 0, ry = 0;                       // Ellipse radii; Rect uses rx for rounded corners
    double x = 0, y = 0, width = 0, height = 0;  // Rect

    static Primitive circle(double cx, double cy, double r) {
        Primitive p;
        p.kind = Kind::Circle;
        p.cx = cx;
        p.cy = cy;
        p.r = r;
        return p;
    }
    static Primitive ellipse(double cx, double cy, double rx, double ry) {
        Primitive p;
        p.kind = Kind::Ellipse;
        p.cx = cx;
        p.cy = cy;
        p.rx = rx;
        p.ry = ry;
        return p;
    }
    static Primitive rect(double x, double y, double w, double h, double rx) {
        Primitive p;
        p.kind = Kind::Rect;
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.rx = rx;
        return p;
    }
    friend bool operator==(const Primitive&, const Primitive&) = default;
};

// With a primitive the writer prints the figure and ignores the subpaths;
// otherwise all subpaths form one path element.
struct Shape {
    std::optional<Primitive> primitive;
    std::vector<Subpath> subpaths;
    Paint paint;
    friend bool operator==(const Shape&, const Shape&) = default;
};

struct Document {
    std::vector<Shape> shapes;  // drawn in order, later above earlier
    std::vector<Gradient> gradients;
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const Document&, const Document&) = default;
};

}  // namespace ir
}  // namespace shapewell
