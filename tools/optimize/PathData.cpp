/*
 * Reads SVG path data into segments, writes segments back as compact text and estimates their
 * extent. The parser resolves everything to absolute coordinates and fills in implied control
 * points, so the writer and the bounds code can treat each segment without knowing how it was
 * spelled. The writer either keeps the given commands or tries equivalent spellings and takes the
 * shortest. In both modes it follows the pen through rounded positions, the ones a renderer will
 * reconstruct from the output. The emitter behind it decides when a command letter may be left
 * out, which depends on the text already written.
 */
#include "PathData.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace optimize {
namespace {

// Number of values one repetition of a command takes. Z takes 0, so the parser reads nothing after
// it, and -1 marks a letter that is no path command, which makes parsePath give up.
int argumentCount(char upper) {
    switch (upper) {
        case 'M':
        case 'L':
        case 'T':
            return 2;
        case 'H':
        case 'V':
            return 1;
        case 'C':
            return 6;
        case 'S':
        case 'Q':
            return 4;
        case 'A':
            return 7;
        case 'Z':
            return 0;
        default:
            return -1;
    }
}

// Commas are deliberately not in the set, so scanFlag does not step over them itself; its caller
// skips separators first.
bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Arc flags are single digits and may be written without separators ("a1 1 0 01 5 5").
bool scanFlag(QStringView d, qsizetype& pos, double& value) {
    while (pos < d.size() && isSpace(d[pos])) ++pos;
    // Takes exactly one character, where a number scan would run on. In "a1 1 0 0110 5" the flags
    // are 0 and 1, and the end point is then 10 5.
    if (pos >= d.size() || (d[pos] != u'0' && d[pos] != u'1')) return false;
    value = d[pos] == u'1' ? 1.0 : 0.0;
    ++pos;
    return true;
}

// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double lengthSq = dx * dx + dy * dy;
    double t = 0.0;
    // The clamp keeps the nearest point on the segment itself. For a segment from (0,0) to (10,0)
    // and the point (13,4), t would be 1.3, is cut to 1, and the distance is 5 rather than the 4
    // to the endless line. A segment of zero length keeps t at 0, which gives the distance to its
    // start and avoids dividing by zero.
    if (lengthSq > 0.0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / lengthSq, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Builds path text, omitting a repeated command letter where the next number
// can follow the previous one without a separator.
class Emitter final {
public:
    explicit Emitter(const NumberStyle& style) : style_(style) {}

    // Unrounded relative values carry floating-point noise (0.30000000000000004);
    // twelve significant digits drop it without moving anything visibly.
    QString number(double v) const {
        // Negative decimals mean that no rounding was asked for.
        return style_.decimals >= 0 ? formatNumber(v, style_)
                                    : formatSignificant(v, 12, style_.dropLeadingZero);
    }

    // Builds the text a command would add, without changing the emitter, so candidates can be
    // measured before one is committed.
    QString piece(QChar letter, const QStringList& numbers) const {
        QString text;
        bool previous = false;
        // The letter can go only if the next number marks its own beginning. After 1.5 the number
        // .25 gives "1.5.25", which reads as two numbers, but after 15 it would give "15.25", a
        // single one. A leading minus sign separates in either case. Without such a start a
        // separator would cost as much as the letter, so the letter stays.
        const bool canOmit =
            letter == current_ && !numbers.isEmpty() && lastIsNumber_ &&
            (numbers.first().startsWith(u'-') || (numbers.first().startsWith(u'.') && lastHasPoint_));
        if (!canOmit) text += letter;
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            // The first number is joined on directly, bypassing appendNumber, since canOmit has
            // shown that no separator is needed. Setting previous records that a number now stands
            // before the next one.
            if (i == 0 && canOmit) {
                text += numbers[i];
                previous = true;
                continue;
            }
            appendNumber(text, numbers[i], previous);
        }
        return text;
    }

    void commit(QChar letter, const QStringList& numbers) {
        out_ += piece(letter, numbers);
        // Coordinates that follow a move without a letter are read as lines, so the letter in
        // force after M is L. "M0 0" followed by a line to -5 5 can thus be written "M0 0-5 5",
        // while a second move always gets its own letter.
        current_ = letter == u'M' ? QChar(u'L') : letter == u'm' ? QChar(u'l') : letter;
        // Z writes no number, so whatever follows it has to spell out its letter.
        lastIsNumber_ = !numbers.isEmpty();
        lastHasPoint_ = lastIsNumber_ && numbers.last().contains(u'.');
    }

    // The shortest of the candidates (the first among equals).
    void commitShortest(const std::vector<std::pair<QChar, QStringList>>& candidates) {
        // The list must not be empty, as the first entry is committed by default. Lengths are
        // taken through piece, so an omitted letter counts in a candidate's favour. Only a
        // strictly shorter text replaces the best so far, which makes the order of the candidates
        // a preference.
        size_t best = 0;
        qsizetype bestLength = -1;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const qsizetype length = piece(candidates[i].first, candidates[i].second).size();
            if (bestLength < 0 || length < bestLength) {
                best = i;
                bestLength = length;
            }
        }
        commit(candidates[best].first, candidates[best].second);
    }

    QString text() const { return out_; }

private:
    NumberStyle style_;
    QString out_;
    // Letter that bare numbers would continue at this point, not necessarily the last one written;
    // null until the first commit.
    QChar current_;
    bool lastIsNumber_ = false;
    bool lastHasPoint_ = false;
};

}  // namespace

// All or nothing: one malformed command discards the whole path, while empty or blank text yields
// an empty list. Each segment holds absolute coordinates and remembers in its relative member how
// it was written.
std::optional<std::vector<PathSegment>> parsePath(QStringView d) {
    std::vector<PathSegment> segments;
    qsizetype pos = 0;
    const qsizetype n = d.size();
    QChar command;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    // Command of the segment before, which decides whether S and T mirror a control point.
    char previous = 0;
    double lastC2x = 0, lastC2y = 0, lastQx = 0, lastQy = 0;

    while (true) {
        while (pos < n && isSpace(d[pos])) ++pos;
        if (pos >= n) break;
        if (d[pos].isLetter()) {
            command = d[pos];
            ++pos;
        } else {
            // Numbers without a letter repeat the command (a move continues as lines).
            if (command.isNull() || command.toUpper() == u'Z') return std::nullopt;
            // The stored command itself changes, so "M0 0 5 0 5 5" gives one move and two lines.
            if (command == u'M')
                command = u'L';
            else if (command == u'm')
                command = u'l';
        }
        const char upper = static_cast<char>(command.toUpper().unicode());
        const int count = argumentCount(upper);
        // Path data has to begin with a move, so "L5 5" is refused even though L is a known
        // command.
        if (count < 0 || (segments.empty() && upper != 'M')) return std::nullopt;

        double a[7] = {};
        for (int i = 0; i < count; ++i) {
            skipSeparators(d, pos);
            // The fourth and fifth arc values are flags and need their own scanner, because they
            // may be run together with what follows.
            const bool ok =
                (upper == 'A' && (i == 3 || i == 4)) ? scanFlag(d, pos, a[i]) : scanNumber(d, pos, a[i]);
            if (!ok) return std::nullopt;
        }
        skipSeparators(d, pos);

        PathSegment s;
        s.command = upper;
        s.relative = command.isLower();
        // Offsets are taken from the pen at the start of the segment, so every point of a relative
        // curve counts from there and not from the point before it.
        const double ox = s.relative ? cx : 0.0;
        const double oy = s.relative ? cy : 0.0;
        switch (upper) {
            case 'M':
                // A first relative move is absolute.
                s.p[0] = (segments.empty() ? 0.0 : ox) + a[0];
                s.p[1] = (segments.empty() ? 0.0 : oy) + a[1];
                // Remembered for Z, which returns the pen to the start of the current subpath.
                sx = s.p[0];
                sy = s.p[1];
                break;
            case 'L':
                s.p[0] = ox + a[0];
                s.p[1] = oy + a[1];
                break;
            case 'H':
                s.p[0] = ox + a[0];
                // The coordinate that H leaves out is filled in from the pen, as V does with x, so
                // both can be handled like a full line later.
                s.p[1] = cy;
                break;
            case 'V':
                s.p[0] = cx;
                s.p[1] = oy + a[0];
                break;
            case 'C':
                for (int i = 0; i < 6; i += 2) {
                    s.p[i] = ox + a[i];
                    s.p[i + 1] = oy + a[i + 1];
                }
                break;
            case 'S': {
                // The mirror only applies after another cubic. With the pen at 10 and the last
                // second control point at 8, the implied first one is 12; after any other command
                // it coincides with the pen.
                const bool smooth = previous == 'C' || previous == 'S';
                s.p[0] = smooth ? 2 * cx - lastC2x : cx;
                s.p[1] = smooth ? 2 * cy - lastC2y : cy;
                for (int i = 0; i < 4; i += 2) {
                    s.p[i + 2] = ox + a[i];
                    s.p[i + 3] = oy + a[i + 1];
                }
                break;
            }
            case 'Q':
                for (int i = 0; i < 4; i += 2) {
                    s.p[i] = ox + a[i];
                    s.p[i + 1] = oy + a[i + 1];
                }
                break;
            case 'T': {
                // Same rule for quadratics. The control point derived here is stored below as the
                // last one, so a run of T commands mirrors each from the one before.
                const bool smooth = previous == 'Q' || previous == 'T';
                s.p[0] = smooth ? 2 * cx - lastQx : cx;
                s.p[1] = smooth ? 2 * cy - lastQy : cy;
                s.p[2] = ox + a[0];
                s.p[3] = oy + a[1];
                break;
            }
            case 'A':
                // Slots 0 to 4 hold the radii, rotation and two flags, which are no positions and
                // get no offset; the end point sits in slots 5 and 6. SVG takes the absolute value
                // of negative radii.
                s.p = {std::fabs(a[0]), std::fabs(a[1]), a[2], a[3], a[4], ox + a[5], oy + a[6]};
                break;
            case 'Z':
                // Closing is stored with its end point, so the pen update and the bounds need no
                // special case for it.
                s.p[0] = sx;
                s.p[1] = sy;
                break;
        }

        if (upper == 'C' || upper == 'S') {
            lastC2x = s.p[2];
            lastC2y = s.p[3];
        } else if (upper == 'Q' || upper == 'T') {
            lastQx = s.p[0];
            lastQy = s.p[1];
        }
        // The end point lies in different slots depending on the command. The default covers M, L,
        // H, V and Z, which keep it in the first two.
        switch (upper) {
            case 'C':
            case 'S':
                cx = s.p[4];
                cy = s.p[5];
                break;
            case 'Q':
            case 'T':
                cx = s.p[2];
                cy = s.p[3];
                break;
            case 'A':
                cx = s.p[5];
                cy = s.p[6];
                break;
            default:
                cx = s.p[0];
                cy = s.p[1];
                break;
        }
        previous = upper;
        segments.push_back(s);
    }
    return segments;
}

// Expects segments as parsePath makes them: absolute, beginning with a move, and with implied
// control points filled in.
QString writePath(const std::vector<PathSegment>& segments, const PathStyle& style) {
    Emitter emitter(style.numbers);
    const int decimals = style.numbers.decimals;
    auto r = [decimals](double v) { return roundTo(v, decimals); };
    auto num = [&](double v) { return emitter.number(v); };

    // Pen state as a renderer will see it: every value already rounded.
    double cx = 0, cy = 0, sx = 0, sy = 0;
    char lastKind = 0;  // 'C' after a cubic, 'Q' after a quadratic, else 0
    double c2x = 0, c2y = 0, qx = 0, qy = 0;
    bool first = true;
    // Rounding alone moves a control point by up to one step of the last decimal.
    const double quantum = decimals >= 0 ? std::pow(10.0, -decimals) : 0.0;
    // Two decimals and no smoothing give about 0.01. Without rounding the quantum is 0, and only
    // the tiny constant remains to absorb floating-point noise.
    const double tolerance = style.smoothingTolerance + quantum + 1e-9;

    for (const PathSegment& s : segments) {
        const char cmd = s.command;
        auto letter = [&](char upper, bool relative) {
            return QChar(relative ? std::tolower(upper) : upper);
        };
        // Relative values are measured from the rounded pen, so rounding errors do not add up.
        // With 0 decimals, three steps of 0.4 from 0 end at 0.4, 0.8 and 1.2, which round to 0, 1
        // and 1; the steps written are 0, 1 and 0. Rounding each step by itself would leave the
        // pen at 0. The pen is captured by reference, so it must not move until a segment's
        // numbers are built.
        auto pair = [&](double x, double y, bool relative) {
            return QStringList{num(relative ? x - cx : x), num(relative ? y - cy : y)};
        };

        // Plain mode keeps each command and its relative or absolute form, and changes only number
        // formatting and omitted letters.
        if (!style.advanced) {
            // The opening move is written absolute even if it was given as m; both mean the same
            // there.
            const bool rel = s.relative && !first;
            QStringList numbers;
            double ex = cx, ey = cy;
            char kind = 0;
            switch (cmd) {
                case 'M':
                case 'L':
                    ex = r(s.p[0]);
                    ey = r(s.p[1]);
                    numbers = pair(ex, ey, rel);
                    break;
                case 'H':
                    ex = r(s.p[0]);
                    numbers = {num(rel ? ex - cx : ex)};
                    break;
                case 'V':
                    ey = r(s.p[1]);
                    numbers = {num(rel ? ey - cy : ey)};
                    break;
                case 'C':
                case 'S': {
                    // S writes only its second control point and end point, since the first is
                    // implied and a renderer derives it again.
                    const int from = cmd == 'C' ? 0 : 2;
                    for (int i = from; i < 6; i += 2) numbers += pair(r(s.p[i]), r(s.p[i + 1]), rel);
                    ex = r(s.p[4]);
                    ey = r(s.p[5]);
                    c2x = r(s.p[2]);
                    c2y = r(s.p[3]);
                    kind = 'C';
                    break;
                }
                case 'Q':
                case 'T': {
                    if (cmd == 'Q') {
                        qx = r(s.p[0]);
                        qy = r(s.p[1]);
                        numbers = pair(qx, qy, rel);
                    } else if (lastKind == 'Q') {
                        qx = 2 * cx - qx;
                        qy = 2 * cy - qy;
                    } else {
                        qx = cx;
                        qy = cy;
                    }
                    ex = r(s.p[2]);
                    ey = r(s.p[3]);
                    numbers += pair(ex, ey, rel);
                    kind = 'Q';
                    break;
                }
                case 'A':
                    ex = r(s.p[5]);
                    ey = r(s.p[6]);
                    // The radii are lengths and the same in both forms, so they are not made
                    // relative to the pen. The rotation is an angle and keeps six significant
                    // digits whatever the number of decimals.
                    numbers = {num(s.p[0]), num(s.p[1]),
                               formatSignificant(s.p[2], 6, style.numbers.dropLeadingZero),
                               s.p[3] != 0.0 ? QStringLiteral("1") : QStringLiteral("0"),
                               s.p[4] != 0.0 ? QStringLiteral("1") : QStringLiteral("0")};
                    numbers += pair(ex, ey, rel);
                    break;
                case 'Z':
                    ex = sx;
                    ey = sy;
                    break;
            }
            emitter.commit(letter(cmd, rel), numbers);
            if (cmd == 'M') {
                sx = ex;
                sy = ey;
            }
            cx = ex;
            cy = ey;
            lastKind = kind;
            first = false;
            continue;
        }

        // Shortest form among the equivalent ones.
        std::vector<std::pair<QChar, QStringList>> candidates;
        double ex = cx, ey = cy;
        char kind = 0;
        // The exact comparisons work because the pen and the target went through the same
        // rounding. From (10,5) to (10,8) the candidates are V8, v3, L10 8 and l0 3; V8 wins,
        // being first among the shortest.
        auto addLine = [&](double x, double y) {
            if (y == cy) {
                candidates.push_back({u'H', {num(x)}});
                candidates.push_back({u'h', {num(x - cx)}});
            }
            if (x == cx) {
                candidates.push_back({u'V', {num(y)}});
                candidates.push_back({u'v', {num(y - cy)}});
            }
            candidates.push_back({u'L', pair(x, y, false)});
            candidates.push_back({u'l', pair(x, y, true)});
        };
        // A Bézier curve stays within the hull of its end and control points, so if the control
        // points are this close to the chord, the curve is too. A threshold of 0 still accepts
        // curves that are straight already, with the constant absorbing noise.
        auto straight = [&](std::initializer_list<std::pair<double, double>> controls, double x, double y) {
            for (const auto& [px, py] : controls) {
                if (distanceToSegment(px, py, cx, cy, x, y) > style.polylineThreshold + 1e-9) return false;
            }
            return true;
        };

        switch (cmd) {
            case 'M':
                ex = r(s.p[0]);
                ey = r(s.p[1]);
                candidates.push_back({u'M', pair(ex, ey, false)});
                // The first move is offered in absolute form only, so the text opens with a
                // capital M.
                if (!first) candidates.push_back({u'm', pair(ex, ey, true)});
                break;
            case 'L':
            case 'H':
            case 'V':
                ex = r(s.p[0]);
                ey = r(s.p[1]);
                addLine(ex, ey);
                break;
            case 'C':
            case 'S': {
                const double x1 = r(s.p[0]), y1 = r(s.p[1]), x2 = r(s.p[2]), y2 = r(s.p[3]);
                ex = r(s.p[4]);
                ey = r(s.p[5]);
                // A curve turned into a line leaves kind at 0. The next cubic then cannot use S,
                // because a renderer would find no cubic before it to mirror.
                if (straight({{x1, y1}, {x2, y2}}, ex, ey)) {
                    addLine(ex, ey);
                    break;
                }
                // Decided from the numbers and not from the original letter: a C that happens to
                // continue smoothly may become S, and an S whose predecessor became a line is
                // written out as C.
                if (lastKind == 'C' && std::fabs(2 * cx - c2x - x1) <= tolerance &&
                    std::fabs(2 * cy - c2y - y1) <= tolerance) {
                    candidates.push_back({u'S', pair(x2, y2, false) + pair(ex, ey, false)});
                    candidates.push_back({u's', pair(x2, y2, true) + pair(ex, ey, true)});
                }
                candidates.push_back({u'C', pair(x1, y1, false) + pair(x2, y2, false) + pair(ex, ey, false)});
                candidates.push_back({u'c', pair(x1, y1, true) + pair(x2, y2, true) + pair(ex, ey, true)});
                // S spells out its second control point, so this value is exact whichever
                // candidate the emitter picks.
                c2x = x2;
                c2y = y2;
                kind = 'C';
                break;
            }
            case 'Q':
            case 'T': {
                double x1 = r(s.p[0]), y1 = r(s.p[1]);
                ex = r(s.p[2]);
                ey = r(s.p[3]);
                if (straight({{x1, y1}}, ex, ey)) {
                    addLine(ex, ey);
                    break;
                }
                const bool smooth = lastKind == 'Q' && std::fabs(2 * cx - qx - x1) <= tolerance &&
                                    std::fabs(2 * cy - qy - y1) <= tolerance;
                // T is offered alone, without Q beside it. The two would leave different control
                // points behind, and the choice is made inside the emitter, so offering both would
                // leave the state below uncertain.
                if (smooth) {
                    candidates.push_back({u'T', pair(ex, ey, false)});
                    candidates.push_back({u't', pair(ex, ey, true)});
                } else {
                    candidates.push_back({u'Q', pair(x1, y1, false) + pair(ex, ey, false)});
                    candidates.push_back({u'q', pair(x1, y1, true) + pair(ex, ey, true)});
                }
                if (smooth) {
                    // The renderer mirrors the previous control point.
                    x1 = 2 * cx - qx;
                    y1 = 2 * cy - qy;
                }
                // Keeping the control point that is really drawn means the next T is tested
                // against the visible curve, so small deviations cannot build up unnoticed along a
                // run.
                qx = x1;
                qy = y1;
                kind = 'Q';
                break;
            }
            case 'A': {
                ex = r(s.p[5]);
                ey = r(s.p[6]);
                const double rx = r(s.p[0]), ry = r(s.p[1]);
                // Tested after rounding: with two decimals a radius of 0.004 would be printed as 0
                // anyway.
                if (rx == 0.0 || ry == 0.0) {
                    addLine(ex, ey);  // a flat arc is drawn as a line
                    break;
                }
                // Shared by both spellings, as only the end point differs between absolute and
                // relative arcs.
                const QStringList head{num(rx), num(ry),
                                       formatSignificant(s.p[2], 6, style.numbers.dropLeadingZero),
                                       s.p[3] != 0.0 ? QStringLiteral("1") : QStringLiteral("0"),
                                       s.p[4] != 0.0 ? QStringLiteral("1") : QStringLiteral("0")};
                candidates.push_back({u'A', head + pair(ex, ey, false)});
                candidates.push_back({u'a', head + pair(ex, ey, true)});
                break;
            }
            case 'Z':
                ex = sx;
                ey = sy;
                candidates.push_back({u'Z', {}});
                break;
        }
        emitter.commitShortest(candidates);
        // Only a move sets a new subpath start. After Z the old one stays valid, so drawing may go
        // on from it without another move.
        if (cmd == 'M') {
            sx = ex;
            sy = ey;
        }
        cx = ex;
        cy = ey;
        lastKind = kind;
        first = false;
    }
    return emitter.text();
}

void Bounds::add(double x, double y) {
    // The first point defines all four sides; otherwise the initial values would count as a point
    // of their own.
    if (empty) {
        minX = maxX = x;
        minY = maxY = y;
        empty = false;
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

// Meant for a box that already holds a point. On an empty one it has no lasting effect, since the
// next add overwrites all sides.
void Bounds::inflate(double by) {
    minX -= by;
    minY -= by;
    maxX += by;
    maxY += by;
}

bool Bounds::overlaps(const Bounds& o) const {
    if (empty || o.empty) return false;
    // Strict comparisons let boxes touch: x ranges 0 to 10 and 10 to 20 do not overlap.
    return minX < o.maxX && o.minX < maxX && minY < o.maxY && o.minY < maxY;
}

// Gives a box that surely contains the path's outline but may be larger, because control points
// are counted as if the curve reached them. Stroke width is not included.
Bounds pathBounds(const std::vector<PathSegment>& segments) {
    Bounds box;
    // The pen is needed only by arcs, whose extent depends on where they start.
    double cx = 0, cy = 0;
    for (const PathSegment& s : segments) {
        switch (s.command) {
            case 'C':
            case 'S':
                for (int i = 0; i < 6; i += 2) box.add(s.p[i], s.p[i + 1]);
                cx = s.p[4];
                cy = s.p[5];
                break;
            case 'Q':
            case 'T':
                box.add(s.p[0], s.p[1]);
                box.add(s.p[2], s.p[3]);
                cx = s.p[2];
                cy = s.p[3];
                break;
            case 'A': {
                // The arc stays within its ellipse's diameter of either end point;
                // radii too small for the chord are scaled up to half of it.
                const double chord = std::hypot(s.p[5] - cx, s.p[6] - cy);
                // From (0,0) to (10,0) with both radii 2, half the chord is 5 and replaces the
                // radii, so the reach is 10 and the box runs from (-10,-10) to (20,10).
                const double reach = 2.0 * std::max({s.p[0], s.p[1], chord / 2.0});
                Bounds arc;
                arc.add(cx, cy);
                arc.add(s.p[5], s.p[6]);
                arc.inflate(reach);
                box.add(arc.minX, arc.minY);
                box.add(arc.maxX, arc.maxY);
                cx = s.p[5];
                cy = s.p[6];
                break;
            }
            default:
                box.add(s.p[0], s.p[1]);
                cx = s.p[0];
                cy = s.p[1];
                break;
        }
    }
    return box;
}

}  // namespace optimize
