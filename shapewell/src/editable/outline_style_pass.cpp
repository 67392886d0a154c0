/*
 * Each subpath is turned into a list of straight and cubic edges with explicit start points, the
 * edges are tested against the four border lines, and the runs left between border edges are
 * written back as open subpaths. A subpath without a border edge is passed on unchanged, so it
 * keeps its Close. The pass then rebuilds the shape list from the shapes that still hold a
 * segment, in their old order.
 */
#include "editable/outline_style_pass.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace shapewell::editable {
namespace {

using Seg = ir::Segment;

struct Edge {
    bool cubic = false;
    Point start, c1, c2, end;
};

struct Edges {
    std::vector<Edge> edges;
    bool closed = false;
};

Edges edges_of(const ir::Subpath& sub) {
    Edges out;
    std::optional<Point> c, s;
    for (const Seg& seg : sub) {
        switch (seg.kind) {
            case Seg::Kind::MoveTo:
                s = c = seg.p;
                break;
            case Seg::Kind::LineTo:
                if (c) out.edges.push_back({false, *c, {}, {}, seg.p});
                c = seg.p;
                break;
            case Seg::Kind::CubicTo:
                if (c) out.edges.push_back({true, *c, seg.c1, seg.c2, seg.p});
                c = seg.p;
                break;
            case Seg::Kind::Close:
                out.closed = true;
                // The closing line is added only when the outline has not already returned to its
                // start. A zero-length edge at a start point on the border would be taken for a
                // border edge and cut the outline open there.
                if (c && s && (std::fabs(c->x - s->x) >= 1e-9 || std::fabs(c->y - s->y) >= 1e-9))
                    out.edges.push_back({false, *c, {}, {}, *s});
                c = s;
                break;
        }
    }
    return out;
}

class BorderTest {
public:
    BorderTest(double tolerance, double width, double height) : t_(tolerance), w_(width), h_(height) {}

    // All the edge's points (ends, and a cubic's controls) near one border line.
    bool on_border(const Edge& e) const {
        // A cubic stays inside the hull of its four points, so testing them bounds the whole
        // curve. An edge from (0, 3) to (3, 0) touches two borders but follows neither, and is
        // kept.
        std::vector<Point> pts{e.start, e.end};
        if (e.cubic) {
            pts.push_back(e.c1);
            pts.push_back(e.c2);
        }
        auto all = [&](auto near) {
            for (const Point& p : pts)
                if (!near(p)) return false;
            return true;
        };
        return all([&](Point p) { return std::fabs(p.x) <= t_; }) ||
               all([&](Point p) { return std::fabs(p.x - w_) <= t_; }) ||
               all([&](Point p) { return std::fabs(p.y) <= t_; }) ||
               all([&](Point p) { return std::fabs(p.y - h_) <= t_; });
    }

private:
    double t_, w_, h_;
};

ir::Subpath open_run(const std::vector<const Edge*>& run) {
    // The run must not be empty. Only the first start is written, as each later edge begins where
    // the one before ended or where a border edge was skipped.
    ir::Subpath out{Seg::move_to(run.front()->start)};
    for (const Edge* e : run)
        out.push_back(e->cubic ? Seg::cubic_to(e->c1, e->c2, e->end) : Seg::line_to(e->end));
    return out;
}

// The subpath without its border edges, as open pieces (itself when none).
void cut(const ir::Subpath& sub, const BorderTest& border, std::vector<ir::Subpath>& out) {
    const Edges edges = edges_of(sub);
    const size_t n = edges.edges.size();
    std::vector<bool> flagged(n);
    size_t first_flagged = n;
    for (size_t i = 0; i < n; ++i) {
        flagged[i] = border.on_border(edges.edges[i]);
        if (flagged[i] && first_flagged == n) first_flagged = i;
    }
    if (first_flagged == n) {
        out.push_back(sub);
        return;
    }
    // A closed outline is walked from just after a border edge, so a run
    // that crosses the end of the edge list stays whole.
    const size_t start = edges.closed ? first_flagged + 1 : 0;
    std::vector<const Edge*> run;
    for (size_t k = 0; k < n; ++k) {
        // With four edges and edge 1 on the border, a closed outline is walked 2, 3, 0, 1, so 2, 3
        // and 0 form one piece.
        const size_t i = (start + k) % n;
        if (!flagged[i]) {
            run.push_back(&edges.edges[i]);
        } else if (!run.empty()) {
            out.push_back(open_run(run));
            run.clear();
        }
    }
    if (!run.empty()) out.push_back(open_run(run));
}

}  // namespace

void OutlineStylePass::apply(ir::Document& document) {
    const BorderTest border(tolerance_, static_cast<double>(document.width),
                            static_cast<double>(document.height));
    std::vector<ir::Shape> kept;
    kept.reserve(document.shapes.size());
    for (ir::Shape& shape : document.shapes) {
        std::vector<ir::Subpath> subpaths;
        for (const ir::Subpath& sub : shape.subpaths) cut(sub, border, subpaths);
        shape.subpaths = std::move(subpaths);
        bool draws = false;
        // An empty subpath comes through the cut as it is, so counting subpaths would not show
        // whether anything is drawn.
        for (const ir::Subpath& sub : shape.subpaths) draws = draws || !sub.empty();
        if (draws) kept.push_back(std::move(shape));
    }
    document.shapes = std::move(kept);
}

}  // namespace shapewell::editable
