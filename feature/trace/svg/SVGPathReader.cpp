/*
 * Turns SVG path data into painter-path calls, and answers from the same reading whether data
 * exceeds the element limit. A cursor feeds the number reader, which collects the numbers behind a
 * command letter, and readPath spends them step by step while tracking the current point, the
 * subpath's start and the last control point. The target is a template parameter: a real
 * QPainterPath, or a counter that takes the same calls but stores no geometry. Bad data, a limit
 * or a cancellation ends the reading early, and what was built until then is returned.
 */
#include "trace/svg/SVGPathReader.h"

#include <QByteArray>
#include <QVarLengthArray>
#include <cmath>
#include <numbers>

namespace SVGPathReader {
namespace {

// ASCII digits only, unlike QChar::isDigit, because readNumber narrows each digit to a char and
// subtracts '0'.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Reads over a view of characters (or of ASCII bytes); past its end it
// reads U+0000, as Qt's reader sees the terminating zero of its text.
template <class Text>
class Cursor {
public:
    explicit Cursor(Text text) : m_text(text) {}
    QChar at() const { return m_i < m_text.size() ? QChar(m_text[m_i]) : QChar(); }
    void next() { ++m_i; }
    bool atEnd() const { return m_i >= m_text.size(); }
    // Lets readPath skip white space without running off the text: the last character is left to
    // be taken as a command, and a space there has no numbers behind it, so it does nothing.
    bool beforeLast() const { return m_i + 1 < m_text.size(); }

private:
    Text m_text;
    qsizetype m_i = 0;
};

// A number as Qt SVG reads one: at most 255 characters of sign, digits,
// point, digits and exponent; short plain numbers by integer arithmetic;
// others by the C locale's reading, where a value that is no normal float
// (too large, too small, or unreadable) counts as 0.
template <class C>
double readNumber(C& c) {
    constexpr int kMaxLength = 255;
    // One byte more than the longest number, for the terminating zero that the integer loop below
    // stops at.
    char text[kMaxLength + 1];
    int n = 0;
    if (c.at() == u'-') {
        text[n++] = '-';
        c.next();
    } else if (c.at() == u'+') {
        // The plus is consumed but not stored, since the integer loop below knows only a leading
        // minus and would take a plus for a digit.
        c.next();
    }
    auto digits = [&] {
        while (isDigit(c.at()) && n < kMaxLength) {
            text[n++] = char(c.at().unicode());
            c.next();
        }
    };
    digits();
    if (c.at() == u'.' && n < kMaxLength) {
        text[n++] = '.';
        c.next();
    }
    digits();
    bool exponent = false;
    if ((c.at() == u'e' || c.at() == u'E') && n < kMaxLength) {
        // The e is consumed even when no digits follow it, and such text never takes the integer
        // road.
        exponent = true;
        text[n++] = 'e';
        c.next();
        if ((c.at() == u'-' || c.at() == u'+') && n < kMaxLength) {
            text[n++] = char(c.at().unicode());
            c.next();
        }
        digits();
    }
    text[n] = '\0';
    // Nine characters at most keep whole within 999,999,999, which fits an int, so neither loop
    // can overflow. For 12.5, whole goes from 12 to 125 and the divisor is 10, giving 12.5. Text
    // without digits gives 0.
    if (!exponent && n < 10) {
        int whole = 0;
        const char* t = text;
        const bool negative = *t == '-';
        if (negative) ++t;
        while (*t && *t != '.') whole = whole * 10 + (*t++ - '0');
        double value = whole;
        if (*t == '.') {
            ++t;
            int divisor = 1;
            while (*t) {
                whole = whole * 10 + (*t++ - '0');
                divisor *= 10;
            }
            // Both integers are exact as doubles, so the single division rounds once, where adding
            // up decimal fractions would round at each digit.
            value = double(whole) / double(divisor);
        }
        return negative ? -value : value;
    }
    const double value = QByteArray::fromRawData(text, n).toDouble();
    // The float is only a test; the value returned keeps its double precision. 1e39 overflows a
    // float and 1e-40 is subnormal in one, so both become 0.
    return std::fpclassify(float(value)) == FP_NORMAL ? value : 0.0;
}

// Ends at the end of the text too, because the U+0000 read there is no space.
template <class C>
void skipSpaces(C& c) {
    while (c.at().isSpace()) c.next();
}

// The numbers after a command; an arc's flags are single characters 0 or 1.
template <class C>
void readNumbers(C& c, QVarLengthArray<double, 8>& out, bool arc) {
    // Indexed by the count of numbers so far modulo 7, so a run of several arcs keeps its flags in
    // places 3 and 4. Flags need no separator: "5 5 0 0110 10" reads as 5, 5, 0, 0, 1, 10, 10.
    static constexpr char kArcPattern[] = "rrrffrr";
    skipSpaces(c);
    while (isDigit(c.at()) || c.at() == u'-' || c.at() == u'+' || c.at() == u'.') {
        if (arc && kArcPattern[out.size() % 7] == 'f') {
            // Leaves an incomplete set of seven, which readPath then finds too short and ends the
            // path at.
            if (c.at() != u'0' && c.at() != u'1') return;
            out.append(c.at() == u'0' ? 0.0 : 1.0);
            c.next();
        } else {
            out.append(readNumber(c));
        }
        skipSpaces(c);
        // One comma at most is passed over; a second one ends the numbers and is next read as a
        // command. No separator is needed where a sign or a second point starts a number: 1-2 is 1
        // and -2.
        if (c.at() == u',') c.next();
        skipSpaces(c);
    }
}

// One curve of an arc, from angle th0 to th1 on the unit circle about
// (xc, yc), mapped back by the radii and the rotation.
template <class Path>
void arcSegment(Path& path, double xc, double yc, double th0, double th1, double rx, double ry,
                double rotation) {
    const double sinTh = std::sin(rotation * (std::numbers::pi / 180.0));
    const double cosTh = std::cos(rotation * (std::numbers::pi / 180.0));
    // The radii's scaling followed by the rotation, as one matrix from the unit circle to user
    // space.
    const double a00 = cosTh * rx, a01 = -sinTh * ry, a10 = sinTh * rx, a11 = cosTh * ry;
    const double half = 0.5 * (th1 - th0);
    // Equal to 4/3 of the tangent of a quarter of the segment's angle, the usual handle length for
    // a cubic arc: about 0.552 for a quarter turn. It is negative when the angle falls, which
    // turns the handles the right way. The angle must not be 0, or this divides 0 by 0; arc makes
    // no segment for a zero span.
    const double t = (8.0 / 3.0) * std::sin(half * 0.5) * std::sin(half * 0.5) / std::sin(half);
    const double x1 = xc + std::cos(th0) - t * std::sin(th0);
    const double y1 = yc + std::sin(th0) + t * std::cos(th0);
    const double x3 = xc + std::cos(th1);
    const double y3 = yc + std::sin(th1);
    const double x2 = x3 + t * std::sin(th1);
    const double y2 = y3 - t * std::cos(th1);
    path.cubicTo(a00 * x1 + a01 * y1, a10 * x1 + a11 * y1, a00 * x2 + a01 * y2, a10 * x2 + a11 * y2,
                 a00 * x3 + a01 * y3, a10 * x3 + a11 * y3);
}

// The endpoint arc from the current point (curx, cury) to (x, y), in at most
// four curves; a zero radius draws nothing. False when the arithmetic gives
// no finite arc, which ends the path.
template <class Path>
bool arc(Path& path, double rx, double ry, double rotation, bool large, bool sweep, double x, double y,
         double curx, double cury) {
    const double pr1 = rx * rx, pr2 = ry * ry;
    // Nothing is drawn, yet the result is true, so readPath goes on and still moves its current
    // point to the arc's end.
    if (!pr1 || !pr2) return true;
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double sinTh = std::sin(rotation * (std::numbers::pi / 180.0));
    const double cosTh = std::cos(rotation * (std::numbers::pi / 180.0));
    const double dx = (curx - x) / 2.0, dy = (cury - y) / 2.0;
    const double dx1 = cosTh * dx + sinTh * dy, dy1 = -sinTh * dx + cosTh * dy;
    const double check = dx1 * dx1 / pr1 + dy1 * dy1 / pr2;
    // Radii too small to reach both points grow until they just do. From (0, 0) to (10, 0) with
    // radius 3, check is 25/9 and both radii become 5, half the distance.
    if (check > 1) {
        rx = rx * std::sqrt(check);
        ry = ry * std::sqrt(check);
    }
    // The inverse of the matrix in arcSegment: both endpoints go to a space where the ellipse is a
    // unit circle, so the centre and angles below are found there.
    const double a00 = cosTh / rx, a01 = sinTh / rx, a10 = -sinTh / ry, a11 = cosTh / ry;
    const double x0 = a00 * curx + a01 * cury, y0 = a10 * curx + a11 * cury;
    const double x1 = a00 * x + a01 * y, y1 = a10 * x + a11 * y;
    const double d = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
    if (!d) return true;
    double sfactorSquared = 1.0 / d - 0.25;
    // Radii that were just scaled up put this at 0, and rounding can take it slightly below, where
    // the square root would be NaN.
    if (sfactorSquared < 0) sfactorSquared = 0;
    double sfactor = std::sqrt(sfactorSquared);
    // Two unit circles pass through both points, one on each side of the chord, and the sign picks
    // the centre. From (10, 0) to (0, 10) with radius 10, sweep set and large clear, the factor
    // stays 0.5 and the centre comes out at (0, 0).
    if (sweep == large) sfactor = -sfactor;
    const double xc = 0.5 * (x0 + x1) - sfactor * (y1 - y0);
    const double yc = 0.5 * (y0 + y1) + sfactor * (x1 - x0);
    const double th0 = std::atan2(y0 - yc, x0 - xc);
    const double th1 = std::atan2(y1 - yc, x1 - xc);
    // atan2 knows nothing of direction, so a full turn is added or taken off until the sign agrees
    // with sweep: rising angles when it is set, falling ones when it is clear.
    double span = th1 - th0;
    if (span < 0 && sweep)
        span += 2 * std::numbers::pi;
    else if (span > 0 && !sweep)
        span -= 2 * std::numbers::pi;
    // The 0.001 keeps a quarter turn that rounds slightly above pi / 2 in one curve; a full turn
    // gives 4.
    const double segments = std::ceil(std::abs(span / (std::numbers::pi * 0.5 + 0.001)));
    // Comes before the conversion to int, which is undefined for NaN and infinity.
    if (!std::isfinite(segments) || segments > 8) return false;
    const int n = int(segments);
    for (int i = 0; i < n; ++i)
        arcSegment(path, xc, yc, th0 + i * span / n, th0 + (i + 1) * span / n, rx, ry, rotation);
    return true;
}

// Counts elements as a painter path would make them, or more (it keeps
// points that repeat): enough to tell short data cheaply.
class ElementCounter {
public:
    void moveTo(double, double) { ++m_count; }
    void lineTo(double, double) { ++m_count; }
    // A painter path stores a curve as three elements; the fourth is margin.
    void cubicTo(const QPointF&, const QPointF&, const QPointF&) { m_count += 4; }
    void cubicTo(double, double, double, double, double, double) { m_count += 4; }
    void quadTo(const QPointF&, const QPointF&) { m_count += 4; }
    // A close may add a line back to the start, and drawing on after it a new start point.
    void closeSubpath() { m_count += 2; }
    qsizetype elementCount() const { return m_count; }

private:
    qsizetype m_count = 0;
};

// How many numbers one step of `command` takes; 0 for no command.
qsizetype numbersOf(char16_t command) {
    switch (command) {
        // A close has no numbers of its own; the one asked for here is the 0 that readPath
        // appends, so that its loop runs once for a bare z.
        case u'z':
        case u'Z':
        case u'h':
        case u'H':
        case u'v':
        case u'V':
            return 1;
        case u'm':
        case u'M':
        case u'l':
        case u'L':
        case u't':
        case u'T':
            return 2;
        case u's':
        case u'S':
        case u'q':
        case u'Q':
            return 4;
        case u'c':
        case u'C':
            return 6;
        case u'a':
        case u'A':
            return 7;
    }
    return 0;
}

// A negative stopAbove means no limit. Otherwise the reading ends after the first step that takes
// the count above it, so the result can exceed the limit by that step's elements, which is what
// the callers below test for.
template <class Path, class Text>
Path readPath(Text data, qsizetype stopAbove, const CancelToken* cancel = nullptr) {
    Path path;
    int commands = 0;
    double x0 = 0, y0 = 0;  // the subpath's start
    double x = 0, y = 0;    // the current point
    char lastMode = 0;
    QPointF control;
    Cursor<Text> c(data);
    bool ok = true;
    while (ok && !c.atEnd()) {
        while (c.at().isSpace() && c.beforeLast()) c.next();
        char16_t command = c.at().unicode();
        c.next();
        // The token is asked once in 65,536 command letters, to keep the check cheap. Number sets
        // repeated under one letter do not count towards it.
        if (cancel && (++commands & 0xffff) == 0 && cancel->isCancelled()) break;
        QVarLengthArray<double, 8> numbers;
        readNumbers(c, numbers, command == u'a' || command == u'A');
        // Numbers after a close repeat it, each changing nothing.
        if (command == u'z' || command == u'Z') numbers.append(0);
        const double* num = numbers.constData();
        qsizetype count = numbers.size();
        while (ok && count > 0) {
            // An unknown command, or too few numbers for one, ends the path.
            const qsizetype need = numbersOf(command);
            if (need == 0 || count < need) {
                ok = false;
                break;
            }
            // Lower-case letters follow the upper-case ones in ASCII, and numbersOf has already
            // turned away anything that is no command. The offsets are taken before the step
            // changes x and y, so all points of one curve are relative to the same start.
            const bool relative = command >= u'a';
            const double rx = relative ? x : 0, ry = relative ? y : 0;
            switch (command) {
                case u'm':
                case u'M':
                    // For "m1 1 2 2" this moves to (1, 1), and the second pair then becomes a
                    // relative line to (3, 3).
                    x = x0 = num[0] + rx;
                    y = y0 = num[1] + ry;
                    path.moveTo(x0, y0);
                    // Further pairs are implicit lines.
                    command = relative ? u'l' : u'L';
                    break;
                case u'z':
                case u'Z':
                    // Drawing after a close goes on from the subpath's start, also for relative
                    // commands.
                    x = x0;
                    y = y0;
                    path.closeSubpath();
                    break;
                case u'l':
                case u'L':
                    x = num[0] + rx;
                    y = num[1] + ry;
                    path.lineTo(x, y);
                    break;
                case u'h':
                case u'H':
                    x = num[0] + rx;
                    path.lineTo(x, y);
                    break;
                case u'v':
                case u'V':
                    y = num[0] + ry;
                    path.lineTo(x, y);
                    break;
                case u'c':
                case u'C': {
                    const QPointF c1(num[0] + rx, num[1] + ry), c2(num[2] + rx, num[3] + ry),
                        e(num[4] + rx, num[5] + ry);
                    path.cubicTo(c1, c2, e);
                    control = c2;
                    x = e.x();
                    y = e.y();
                    break;
                }
                case u's':
                case u'S': {
                    // The stored control point is not cleared by lines or moves, so it counts only
                    // when the step before was a cubic. After a curve with second control (10, 10)
                    // and end (10, 0), the first control here is its mirror image (10, -10).
                    const bool smooth =
                        lastMode == 'c' || lastMode == 'C' || lastMode == 's' || lastMode == 'S';
                    const QPointF c1 =
                        smooth ? QPointF(2 * x - control.x(), 2 * y - control.y()) : QPointF(x, y);
                    const QPointF c2(num[0] + rx, num[1] + ry), e(num[2] + rx, num[3] + ry);
                    path.cubicTo(c1, c2, e);
                    control = c2;
                    x = e.x();
                    y = e.y();
                    break;
                }
                case u'q':
                case u'Q': {
                    const QPointF q(num[0] + rx, num[1] + ry), e(num[2] + rx, num[3] + ry);
                    path.quadTo(q, e);
                    control = q;
                    x = e.x();
                    y = e.y();
                    break;
                }
                case u't':
                case u'T': {
                    const QPointF e(num[0] + rx, num[1] + ry);
                    const bool smooth =
                        lastMode == 'q' || lastMode == 'Q' || lastMode == 't' || lastMode == 'T';
                    const QPointF q =
                        smooth ? QPointF(2 * x - control.x(), 2 * y - control.y()) : QPointF(x, y);
                    path.quadTo(q, e);
                    // The mirrored point is kept in turn, so a run of t steps goes on reflecting
                    // from one to the next.
                    control = q;
                    x = e.x();
                    y = e.y();
                    break;
                }
                case u'a':
                case u'A': {
                    const double ex = num[5] + rx, ey = num[6] + ry;
                    // When this fails, the loop ends after this step and the path keeps what was
                    // drawn before the arc.
                    ok = arc(path, num[0], num[1], num[2], int(num[3]), int(num[4]), ex, ey, x, y);
                    x = ex;
                    y = ey;
                    break;
                }
            }
            num += need;
            count -= need;
            // Set after each step, not each letter, so a second set of numbers under one s sees
            // the first as its predecessor and mirrors its control.
            lastMode = char(command);
            if (stopAbove >= 0 && path.elementCount() > stopAbove) ok = false;
        }
    }
    return path;
}

}  // namespace

// A cancelled read returns a partial path with nothing to mark it, so the caller has to ask the
// token.
QPainterPath read(QStringView data, qsizetype stopAbove, const CancelToken& cancel) {
    return readPath<QPainterPath>(data, stopAbove, &cancel);
}

// The range excludes end, and begin must be an element of the path. Control points count as well,
// so the box holds every curve but may be larger: a curve through (0, 0), (0, 10), (10, 10), (10,
// 0) rises only to 7.5, while its box reaches 10.
QRectF controlBox(const QPainterPath& path, int begin, int end) {
    const QPainterPath::Element first = path.elementAt(begin);
    double left = first.x, right = left, top = first.y, bottom = top;
    for (int k = begin + 1; k < end; ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        left = std::min(left, e.x);
        right = std::max(right, e.x);
        top = std::min(top, e.y);
        bottom = std::max(bottom, e.y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The range should start at a move, or its first line or curve joins on to wherever the target
// path ended.
void appendElements(QPainterPath& to, const QPainterPath& from, int begin, int end) {
    for (int k = begin; k < end; ++k) {
        const QPainterPath::Element e = from.elementAt(k);
        if (e.isMoveTo()) {
            to.moveTo(e);
        } else if (e.isLineTo()) {
            to.lineTo(e);
        } else if (e.isCurveTo() && k + 2 < end) {
            // A curve is one element with two data elements behind it, taken together here. One
            // that the end of the range cuts through is left out, and its remaining data element
            // matches no branch.
            to.cubicTo(e, from.elementAt(k + 1), from.elementAt(k + 2));
            k += 2;
        }
    }
}

// White space around the number is dropped and text after it ignored: " 12px" gives 12.
double leadingNumber(QStringView text) {
    Cursor c(text.trimmed());
    return readNumber(c);
}

// Does not trim, so text starting with a space gives 0.
double numberAtStart(QStringView text) {
    Cursor c(text);
    return readNumber(c);
}

std::optional<double> wholeNumber(QStringView text) {
    Cursor c(text);
    const double value = readNumber(c);
    // Anything left over, even a space, makes the text no number, but empty text reads as 0.
    if (!c.atEnd()) return std::nullopt;
    return value;
}

// The exact answer, at the price of building the path up to the limit. Data below the shortest
// length is answered without reading it.
bool isCutByQt(QStringView data) {
    if (data.size() < kShortestCutData) return false;
    return readPath<QPainterPath>(data, kQtElementLimit).elementCount() > kQtElementLimit;
}

// The cheap test to ask first: the counter may say yes too often, so isCutByQt has to confirm a
// yes. The Latin-1 view lets bytes be read without converting them to a QString.
bool mayBeCutByQt(QLatin1StringView data) {
    if (data.size() < kShortestCutData) return false;
    return readPath<ElementCounter>(data, kQtElementLimit).elementCount() > kQtElementLimit;
}

bool mayBeCutByQt(QStringView data) {
    if (data.size() < kShortestCutData) return false;
    return readPath<ElementCounter>(data, kQtElementLimit).elementCount() > kQtElementLimit;
}

}  // namespace SVGPathReader
