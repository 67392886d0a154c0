/*
 * Reads and writes numbers and transform lists in SVG syntax without using the locale. scanNumber
 * is the single reader: the list and transform parsers call it in a loop with skipSeparators
 * between the numbers. On the way out, formatNumber produces the text of one number and
 * appendNumber joins it to the output with as few separators as possible. Transform lists are
 * checked completely by parseTransform, and toMatrix relies on that check when it indexes the
 * arguments.
 */
#include "Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace optimize {
namespace {

// Beyond this magnitude a double has no fractional digits worth rounding.
constexpr double kRoundingLimit = 1e15;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

double pow10(int n) {
    double r = 1.0;
    for (int i = 0; i < n; ++i) r *= 10.0;
    return r;
}

QString tidy(const char* begin, const char* end, bool dropLeadingZero) {
    QString s = QString::fromLatin1(begin, end - begin);
    // Zeros may be cut only behind a decimal point; "100" has none and has to stay whole.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    // Runs after the trimming, because "-0.00" turns into "-0" only there.
    if (s.isEmpty() || s == u"-0") s = QStringLiteral("0");
    if (dropLeadingZero) {
        // "0.5" becomes ".5" and "-0.5" becomes "-.5"; a lone "0" does not match.
        if (s.startsWith(u"0."))
            s.remove(0, 1);
        else if (s.startsWith(u"-0."))
            s.remove(1, 1);
    }
    return s;
}

// Arguments per transform function: minimum and maximum count.
struct Arity {
    const char16_t* name;
    size_t min, max;
};
constexpr Arity kTransformArity[] = {
    {u"matrix", 6, 6}, {u"translate", 1, 2}, {u"scale", 1, 2},
    {u"rotate", 1, 3}, {u"skewX", 1, 1},     {u"skewY", 1, 1},
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

double roundTo(double v, int decimals) {
    if (decimals < 0 || !std::isfinite(v) || std::fabs(v) >= kRoundingLimit) return v;
    const double scale = pow10(decimals);
    return std::round(v * scale) / scale;
}

QString formatNumber(double v, const NumberStyle& style) {
    if (!std::isfinite(v)) return QStringLiteral("0");
    // Fixed notation of the largest double takes 309 digits plus a sign, which fits.
    std::array<char, 400> buffer{};
    std::to_chars_result r;
    if (style.decimals >= 0 && std::fabs(v) < kRoundingLimit)
        r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), roundTo(v, style.decimals),
                          std::chars_format::fixed, style.decimals);
    else
        r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc()) return QStringLiteral("0");
    return tidy(buffer.data(), r.ptr, style.dropLeadingZero);
}

QString formatSignificant(double v, int digits, bool dropLeadingZero) {
    // Zero has no logarithm, and converting the resulting infinity to int would be undefined.
    if (v == 0.0 || !std::isfinite(v)) return formatNumber(v, NumberStyle{0, dropLeadingZero});
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // With six digits, 1234.5678 has magnitude 3 and gets two decimals: 1234.57. Integer digits
    // are not cut, so 12345678 stays whole. At most 12 decimals are written, so values below 5e-13
    // come out as 0.
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 12);
    return formatNumber(v, NumberStyle{decimals, dropLeadingZero});
}

bool scanNumber(QStringView text, qsizetype& pos, double& value) {
    qsizetype i = pos;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Accepts "5." and ".5" but not a lone sign or point.
    if (digits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
        // The exponent counts only if a digit follows. In "1em" the number ends before the e, and
        // the caller sees the unit.
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j])) ++j;
            i = j;
        }
    }
    const QByteArray s = text.mid(pos, i - pos).toLatin1();
    const char* first = s.constData();
    const char* last = first + s.size();
    // from_chars does not accept a leading plus, though SVG does.
    if (first != last && *first == '+') ++first;
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(first, last, parsed);
    // An out-of-range number such as 1e999 fails as well. value and pos are written only after
    // this point, so a failed call leaves both unchanged.
    if (ec != std::errc() || end != last || !std::isfinite(parsed)) return false;
    value = parsed;
    pos = i;
    return true;
}

void skipSeparators(QStringView text, qsizetype& pos) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    // A second comma is left in place, so "1,,2" fails at the next scanNumber.
    if (pos < text.size() && text[pos] == u',') {
        ++pos;
        while (pos < text.size() && isSpace(text[pos])) ++pos;
    }
}

std::optional<std::vector<double>> parseNumberList(QStringView text) {
    std::vector<double> numbers;
    qsizetype pos = 0;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    while (pos < text.size()) {
        double v = 0.0;
        if (!scanNumber(text, pos, v)) return std::nullopt;
        numbers.push_back(v);
        // Separators are optional, so "1-2" yields 1 and -2.
        skipSeparators(text, pos);
    }
    // Text without a single number is a failure, not an empty list.
    if (numbers.empty()) return std::nullopt;
    return numbers;
}

// The flag belongs to the caller, who sets it to false wherever a letter or bracket precedes the
// number. The scan below relies on numbers without exponents, as formatNumber writes them.
void appendNumber(QString& out, const QString& number, bool& previousWasNumber) {
    if (previousWasNumber) {
        bool needsSeparator = true;
        if (number.startsWith(u'-')) {
            needsSeparator = false;
        } else if (number.startsWith(u'.')) {
            // ".5.5" reads as two numbers only when the first already has its point.
            qsizetype start = out.size();
            while (start > 0 && (isDigit(out[start - 1]) || out[start - 1] == u'.')) --start;
            // After "0.5" the result is "0.5.5"; after "5" a comma is needed, because "5.5" would
            // read as one number.
            needsSeparator = !QStringView(out).mid(start).contains(u'.');
        }
        if (needsSeparator) out += u',';
    }
    out += number;
    previousWasNumber = true;
}

std::optional<std::vector<TransformOp>> parseTransform(QStringView text) {
    // Empty text gives an empty list, which is valid; any error discards the whole list.
    std::vector<TransformOp> ops;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    auto skipSpace = [&] {
        while (pos < n && isSpace(text[pos])) ++pos;
    };
    skipSpace();
    while (pos < n) {
        const qsizetype nameStart = pos;
        while (pos < n && text[pos].isLetter()) ++pos;
        TransformOp op{text.mid(nameStart, pos - nameStart).toString(), {}};
        const Arity* arity = nullptr;
        for (const Arity& a : kTransformArity) {
            if (op.name == QStringView(a.name)) arity = &a;
        }
        // Names are case-sensitive, and a missing name ends here too because it matches no entry.
        if (!arity) return std::nullopt;
        skipSpace();
        if (pos >= n || text[pos] != u'(') return std::nullopt;
        ++pos;
        skipSpace();
        while (pos < n && text[pos] != u')') {
            double v = 0.0;
            if (!scanNumber(text, pos, v)) return std::nullopt;
            op.args.push_back(v);
            skipSeparators(text, pos);
        }
        // The text ended before the closing bracket.
        if (pos >= n) return std::nullopt;
        ++pos;  // ')'
        if (op.args.size() < arity->min || op.args.size() > arity->max ||
            (op.name == u"rotate" && op.args.size() == 2))
            return std::nullopt;
        ops.push_back(std::move(op));
        skipSeparators(text, pos);
    }
    return ops;
}

// Points pass through m first and this matrix second. A translation by 10 followed by then(scale
// 2) sends x = 1 to 12.
Matrix Matrix::then(const Matrix& m) const {
    return Matrix{a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
                  b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
}

// An upper bound at most a factor of √2 too high: the identity gives about 1.414 although it
// stretches nothing.
double Matrix::maxStretch() const {
    // Frobenius norm bounds the largest singular value.
    return std::sqrt(a * a + b * b + c * c + d * d);
}

Matrix toMatrix(const std::vector<TransformOp>& ops) {
    Matrix m;
    for (const TransformOp& op : ops) {
        const auto& p = op.args;
        Matrix t;
        if (op.name == u"matrix") {
            t = Matrix{p[0], p[1], p[2], p[3], p[4], p[5]};
        } else if (op.name == u"translate") {
            t.e = p[0];
            t.f = p.size() > 1 ? p[1] : 0.0;
        } else if (op.name == u"scale") {
            t.a = p[0];
            // A single scale factor applies to both axes, whereas a missing translate y is 0.
            t.d = p.size() > 1 ? p[1] : p[0];
        } else if (op.name == u"rotate") {
            const double r = p[0] * kPi / 180.0;
            const double cx = p.size() > 1 ? p[1] : 0.0;
            const double cy = p.size() > 2 ? p[2] : 0.0;
            const Matrix rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
            // Moves the centre to the origin, turns, and moves back. rotate(90,10,0) gives about
            // matrix(0 1 -1 0 10 -10), which leaves the point (10,0) fixed.
            t = Matrix{1, 0, 0, 1, cx, cy}.then(rot).then(Matrix{1, 0, 0, 1, -cx, -cy});
        } else if (op.name == u"skewX") {
            t.c = std::tan(p[0] * kPi / 180.0);
        } else if (op.name == u"skewY") {
            t.b = std::tan(p[0] * kPi / 180.0);
        }
        // Multiplying on the right keeps list order, so the last function acts on points first.
        m = m.then(t);
    }
    return m;
}

QString formatTransform(const std::vector<TransformOp>& ops, const std::vector<NumberStyle>& translations) {
    constexpr int kLinearDigits = 6;
    QString out;
    for (size_t k = 0; k < ops.size(); ++k) {
        const TransformOp& op = ops[k];
        // Needs one style per function; at() throws if the list is shorter.
        const NumberStyle& translation = translations.at(k);
        if (!out.isEmpty()) out += u' ';
        out += op.name;
        out += u'(';
        bool previous = false;
        for (size_t i = 0; i < op.args.size(); ++i) {
            // Matrix entries e and f and the centre of a rotation are positions. The other
            // arguments multiply coordinates or are angles, so they keep significant digits
            // instead of fixed decimals.
            const bool isTranslation = op.name == u"translate" || (op.name == u"matrix" && i >= 4) ||
                                       (op.name == u"rotate" && i >= 1);
            appendNumber(out,
                         isTranslation
                             ? formatNumber(op.args[i], translation)
                             : formatSignificant(op.args[i], kLinearDigits, translation.dropLeadingZero),
                         previous);
        }
        out += u')';
    }
    return out;
}

}  // namespace optimize
