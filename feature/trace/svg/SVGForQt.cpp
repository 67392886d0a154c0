#include "trace/svg/SVGForQt.h"

#include <QColor>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

namespace SVGForQt {
namespace {

// No path data shorter than this can reach the limit: every element takes
// at least two characters ("1 1" pairs, say).
constexpr qsizetype kShortestLongData = kElementLimit * 2;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isNameChar(char c) {
    return !isSpace(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\'';
}

// ---- path data --------------------------------------------------------------

// The subpaths of one path's data in one run of elements: a long path has
// many thousands, and one painter path each costs as many allocations.
struct FlatPath {
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
        bool closed = false;
    };
    std::vector<QPainterPath::Element> elements;
    std::vector<Span> subpaths;

    // Painter-path elements Qt SVG makes of subpath `i`.
    qsizetype count(size_t i) const {
        return subpaths[i].end - subpaths[i].begin + (subpaths[i].closed ? 1 : 0);
    }
    void appendTo(QPainterPath& path, size_t i) const {
        const Span& s = subpaths[i];
        for (qsizetype k = s.begin; k < s.end; ++k) {
            const QPainterPath::Element& e = elements[size_t(k)];
            if (e.isMoveTo()) {
                path.moveTo(e);
            } else if (e.isLineTo()) {
                path.lineTo(e);
            } else if (e.isCurveTo() && k + 2 < s.end) {
                path.cubicTo(e, elements[size_t(k + 1)], elements[size_t(k + 2)]);
                k += 2;
            }
        }
        if (s.closed) path.closeSubpath();
    }
};

class PathReader {
public:
    // With `flat`, subpaths go there, and `read` gives nothing.
    explicit PathReader(QByteArrayView data, FlatPath* flat = nullptr)
        : m_d(data), m_n(data.size()), m_flat(flat) {}

    QList<Subpath> read() {
        char command = 0;
        while (true) {
            skipSpaces();
            if (m_i >= m_n) break;
            const char c = m_d[m_i];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                command = c;
                ++m_i;
            } else if (!command || command == 'Z' || command == 'z' || !startsNumber(c)) {
                break;  // a number without a command, or garbage
            }
            if (!step(command)) break;
            // Coordinates after a moveto are implicit linetos.
            if (command == 'M') command = 'L';
            if (command == 'm') command = 'l';
        }
        flush();
        return std::move(m_out);
    }

private:
    static bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; }

    void skipSpaces() {
        while (m_i < m_n && isSpace(m_d[m_i])) ++m_i;
    }
    void skipSeparator() {
        skipSpaces();
        if (m_i < m_n && m_d[m_i] == ',') {
            ++m_i;
            skipSpaces();
        }
    }

    bool number(double& value) {
        skipSeparator();
        if (m_i >= m_n) return false;
        qsizetype start = m_i;
        if (m_d[start] == '+') ++start;
        if (start >= m_n || !(startsNumber(m_d[start])) || m_d[start] == '+') return false;
        const char* first = m_d.data() + start;
        const auto [end, error] = std::from_chars(first, m_d.data() + m_n, value);
        if (error != std::errc() || !std::isfinite(value)) return false;
        m_i = end - m_d.data();
        return true;
    }

    bool flag(bool& value) {
        skipSeparator();
        if (m_i >= m_n || (m_d[m_i] != '0' && m_d[m_i] != '1')) return false;
        value = m_d[m_i++] == '1';
        return true;
    }

    bool point(QPointF& p, bool relative) {
        double x = 0, y = 0;
        if (!number(x) || !number(y)) return false;
        p = relative ? m_current + QPointF(x, y) : QPointF(x, y);
        return true;
    }

    void flush() {
        if (m_started && m_path.elementCount() > 0) {
            if (m_flat) {
                const qsizetype begin = qsizetype(m_flat->elements.size());
                for (int i = 0; i < m_path.elementCount(); ++i)
                    m_flat->elements.push_back(m_path.elementAt(i));
                m_flat->subpaths.push_back({begin, qsizetype(m_flat->elements.size()), m_closed});
            } else {
                m_out.append({m_path, m_closed});
            }
        }
        if (m_flat)
            m_path.clear();  // keeps its memory for the next
        else
            m_path = QPainterPath();
        m_closed = false;
        m_started = false;
    }

    void ensureStarted() {
        if (m_started) return;
        m_path.moveTo(m_current);
        m_start = m_current;
        m_started = true;
    }

    bool step(char command) {
        const bool relative = command >= 'a';
        const char upper = relative ? char(command - 32) : command;
        QPointF p, c1, c2;
        switch (upper) {
            case 'Z':
                if (m_started) {
                    m_path.closeSubpath();
                    m_closed = true;
                    flush();
                }
                m_current = m_start;
                m_last = 'Z';
                return true;
            case 'M':
                if (!point(p, relative)) return false;
                flush();
                m_current = p;
                ensureStarted();
                m_last = 'M';
                return true;
            case 'L':
                if (!point(p, relative)) return false;
                ensureStarted();
                m_path.lineTo(p);
                break;
            case 'H': {
                double x = 0;
                if (!number(x)) return false;
                p = QPointF(relative ? m_current.x() + x : x, m_current.y());
                ensureStarted();
                m_path.lineTo(p);
                break;
            }
            case 'V': {
                double y = 0;
                if (!number(y)) return false;
                p = QPointF(m_current.x(), relative ? m_current.y() + y : y);
                ensureStarted();
                m_path.lineTo(p);
                break;
            }
            case 'C':
                if (!point(c1, relative) || !point(c2, relative) || !point(p, relative)) return false;
                ensureStarted();
                m_path.cubicTo(c1, c2, p);
                m_control = c2;
                break;
            case 'S':
                c1 = (m_last == 'C' || m_last == 'S') ? 2 * m_current - m_control : m_current;
                if (!point(c2, relative) || !point(p, relative)) return false;
                ensureStarted();
                m_path.cubicTo(c1, c2, p);
                m_control = c2;
                break;
            case 'Q':
                if (!point(c1, relative) || !point(p, relative)) return false;
                ensureStarted();
                m_path.quadTo(c1, p);
                m_control = c1;
                break;
            case 'T':
                c1 = (m_last == 'Q' || m_last == 'T') ? 2 * m_current - m_control : m_current;
                if (!point(p, relative)) return false;
                ensureStarted();
                m_path.quadTo(c1, p);
                m_control = c1;
                break;
            case 'A': {
                double rx = 0, ry = 0, angle = 0;
                bool large = false, sweep = false;
                if (!number(rx) || !number(ry) || !number(angle) || !flag(large) || !flag(sweep) ||
                    !point(p, relative))
                    return false;
                ensureStarted();
                arcTo(rx, ry, angle, large, sweep, p);
                break;
            }
            default:
                return false;
        }
        m_current = p;
        m_last = upper;
        return true;
    }

    // The endpoint form of an elliptical arc, as cubic pieces of at most a
    // quarter turn each.
    void arcTo(double rx, double ry, double angleDegrees, bool large, bool sweep, QPointF to) {
        const QPointF from = m_current;
        if (from == to) return;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx == 0 || ry == 0) {
            m_path.lineTo(to);
            return;
        }
        const double phi = angleDegrees * std::numbers::pi / 180.0;
        const double cp = std::cos(phi), sp = std::sin(phi);
        const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
        const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
        const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        if (large == sweep) coef = -coef;
        const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
        const double cx = cp * cxp - sp * cyp + (from.x() + to.x()) / 2;
        const double cy = sp * cxp + cp * cyp + (from.y() + to.y()) / 2;
        auto angleOf = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const double theta = angleOf(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
        double delta = angleOf((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
        if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
        if (sweep && delta < 0) delta += 2 * std::numbers::pi;
        const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
        const double step = delta / pieces;
        const double alpha = 4.0 / 3.0 * std::tan(step / 4);
        auto at = [&](double t) {
            return QPointF(cx + rx * std::cos(t) * cp - ry * std::sin(t) * sp,
                           cy + rx * std::cos(t) * sp + ry * std::sin(t) * cp);
        };
        auto tangent = [&](double t) {
            return QPointF(-rx * std::sin(t) * cp - ry * std::cos(t) * sp,
                           -rx * std::sin(t) * sp + ry * std::cos(t) * cp);
        };
        for (int k = 0; k < pieces; ++k) {
            const double t1 = theta + k * step, t2 = t1 + step;
            const QPointF end = k == pieces - 1 ? to : at(t2);
            m_path.cubicTo(at(t1) + alpha * tangent(t1), at(t2) - alpha * tangent(t2), end);
        }
    }

    QByteArrayView m_d;
    qsizetype m_n;
    FlatPath* m_flat = nullptr;
    qsizetype m_i = 0;
    QList<Subpath> m_out;
    QPainterPath m_path;
    bool m_started = false;
    bool m_closed = false;
    QPointF m_current;
    QPointF m_start;
    QPointF m_control;
    char m_last = 0;
};

// The shortest text that reads back as the same number.
void appendNumber(QByteArray& out, double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end - buffer : 0);
}

void appendPoint(QByteArray& out, const QPainterPath::Element& e) {
    appendNumber(out, e.x);
    out += ' ';
    appendNumber(out, e.y);
}

// Absolute path data of subpath `i`.
void appendSubpath(QByteArray& out, const FlatPath& path, size_t i) {
    const FlatPath::Span& s = path.subpaths[i];
    for (qsizetype k = s.begin; k < s.end; ++k) {
        const QPainterPath::Element& e = path.elements[size_t(k)];
        if (e.isMoveTo()) {
            out += 'M';
            appendPoint(out, e);
        } else if (e.isLineTo()) {
            out += 'L';
            appendPoint(out, e);
        } else if (e.isCurveTo() && k + 2 < s.end) {
            out += 'C';
            appendPoint(out, e);
            out += ' ';
            appendPoint(out, path.elements[size_t(k + 1)]);
            out += ' ';
            appendPoint(out, path.elements[size_t(k + 2)]);
            k += 2;
        }
    }
    if (s.closed) out += 'Z';
}

// Indices of subpaths in groups whose boxes overlap, each group in order,
// the groups in the order of their first subpath. A sweep from left to right
// keeps, for the boxes still open there, disjoint row ranges in a map; a box
// joins the groups of the ranges it meets, which merge into one. A merged
// range lives as long as its longest box, so boxes near one another may be
// grouped too: harmless, as subpaths whose boxes do not meet never share
// pixels under either fill rule.
struct Groups {
    std::vector<int> members;    // group after group
    std::vector<size_t> starts;  // of each group in `members`, and the end
    size_t size() const { return starts.size() - 1; }
    std::span<const int> operator[](size_t g) const {
        return std::span<const int>(members).subspan(starts[g], starts[g + 1] - starts[g]);
    }
};

Groups overlapGroups(const FlatPath& path) {
    const int n = int(path.subpaths.size());
    // Control-point boxes.
    std::vector<QRectF> boxes(n);
    for (int i = 0; i < n; ++i) {
        const FlatPath::Span& s = path.subpaths[size_t(i)];
        double left = path.elements[size_t(s.begin)].x, right = left;
        double top = path.elements[size_t(s.begin)].y, bottom = top;
        for (qsizetype k = s.begin + 1; k < s.end; ++k) {
            const QPainterPath::Element& e = path.elements[size_t(k)];
            left = std::min(left, e.x);
            right = std::max(right, e.x);
            top = std::min(top, e.y);
            bottom = std::max(bottom, e.y);
        }
        boxes[size_t(i)] = QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<int> byLeft(n);
    std::iota(byLeft.begin(), byLeft.end(), 0);
    std::stable_sort(byLeft.begin(), byLeft.end(),
                     [&](int a, int b) { return boxes[a].left() < boxes[b].left(); });
    struct Range {
        double bottom;
        double right;  // the range is open up to here
        int box;
    };
    std::map<double, Range> open;  // by top; the ranges never meet
    for (int i : byLeft) {
        const QRectF& box = boxes[i];
        double top = box.top(), bottom = box.bottom(), right = box.right();
        // The first range that may reach down to this box's top.
        auto it = open.upper_bound(top);
        if (it != open.begin() && std::prev(it)->second.bottom >= top) --it;
        while (it != open.end() && it->first <= box.bottom()) {
            const Range& r = it->second;
            if (r.right >= box.left()) {
                parent[find(i)] = find(r.box);
                top = std::min(top, it->first);
                bottom = std::max(bottom, r.bottom);
                right = std::max(right, r.right);
            }
            it = open.erase(it);  // merged, or closed for good
        }
        open.emplace(top, Range{bottom, right, i});
    }
    // Numbered in the order of their first subpath, then laid out by a count.
    std::vector<int> groupOf(n), groupOfRoot(n, -1);
    int groupCount = 0;
    for (int i = 0; i < n; ++i) {
        int& g = groupOfRoot[size_t(find(i))];
        if (g < 0) g = groupCount++;
        groupOf[size_t(i)] = g;
    }
    Groups groups;
    groups.starts.assign(size_t(groupCount) + 1, 0);
    for (int i = 0; i < n; ++i) ++groups.starts[size_t(groupOf[size_t(i)]) + 1];
    for (size_t g = 0; g < size_t(groupCount); ++g) groups.starts[g + 1] += groups.starts[g];
    groups.members.resize(size_t(n));
    std::vector<size_t> next(groups.starts.begin(), groups.starts.end() - 1);
    for (int i = 0; i < n; ++i) groups.members[next[size_t(groupOf[size_t(i)])]++] = i;
    return groups;
}

// ---- document text ----------------------------------------------------------

struct Attribute {
    QByteArray name;
    qsizetype nameBegin = 0;  // in the tag
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
};

// Attributes of a start tag ("<name ... >").
QList<Attribute> attributesOf(QByteArrayView tag) {
    QList<Attribute> out;
    qsizetype i = 1;
    while (i < tag.size() && isNameChar(tag[i])) ++i;  // the element's name
    while (i < tag.size()) {
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '/')) ++i;
        if (i >= tag.size() || tag[i] == '>') break;
        const qsizetype nameBegin = i;
        while (i < tag.size() && isNameChar(tag[i])) ++i;
        if (i == nameBegin) break;
        Attribute a;
        a.nameBegin = nameBegin;
        a.name = tag.sliced(nameBegin, i - nameBegin).toByteArray();
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
        const char quote = tag[i++];
        a.valueBegin = i;
        while (i < tag.size() && tag[i] != quote) ++i;
        a.valueEnd = i;
        ++i;
        out.append(a);
    }
    return out;
}

const Attribute* findAttribute(const QList<Attribute>& attributes, QByteArrayView name) {
    for (const Attribute& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

QByteArray valueOf(QByteArrayView tag, const Attribute& a) {
    return tag.sliced(a.valueBegin, a.valueEnd - a.valueBegin).toByteArray();
}

// A property of one element: its style attribute ("fill:#fff;fill-rule:evenodd")
// wins over the presentation attribute.
std::optional<QByteArray> property(QByteArrayView tag, QByteArrayView name) {
    const QList<Attribute> attributes = attributesOf(tag);
    if (const Attribute* style = findAttribute(attributes, "style")) {
        std::optional<QByteArray> found;
        for (const QByteArray& declaration : valueOf(tag, *style).split(';')) {
            const qsizetype colon = declaration.indexOf(':');
            if (colon > 0 && declaration.left(colon).trimmed() == name) {
                QByteArray value = declaration.mid(colon + 1).trimmed();
                if (value.endsWith("!important")) value = value.chopped(10).trimmed();
                found = value;  // the last one counts
            }
        }
        if (found) return found;
    }
    if (const Attribute* a = findAttribute(attributes, name)) return valueOf(tag, *a).trimmed();
    return std::nullopt;
}

// The tag with `name: value` in its style, where it wins over the attribute
// and over any earlier declaration of the same property.
QByteArray withStyleProperty(QByteArrayView tag, QByteArrayView name, QByteArrayView value) {
    const QList<Attribute> attributes = attributesOf(tag);
    const QByteArray declaration = name.toByteArray() + ':' + value.toByteArray();
    if (const Attribute* style = findAttribute(attributes, "style")) {
        QByteArray kept;
        for (const QByteArray& d : valueOf(tag, *style).split(';')) {
            const qsizetype colon = d.indexOf(':');
            if (d.trimmed().isEmpty() || (colon > 0 && d.left(colon).trimmed() == name)) continue;
            kept += d.trimmed() + ';';
        }
        return tag.first(style->valueBegin).toByteArray() + kept + declaration +
               tag.sliced(style->valueEnd).toByteArray();
    }
    qsizetype nameEnd = 1;
    while (nameEnd < tag.size() && isNameChar(tag[nameEnd])) ++nameEnd;
    return tag.first(nameEnd).toByteArray() + " style=\"" + declaration + '"' +
           tag.sliced(nameEnd).toByteArray();
}

struct Element {
    QByteArray name;
    qsizetype begin = 0;   // of the start tag
    qsizetype tagEnd = 0;  // past the start tag
    qsizetype end = 0;     // past the element
    int parent = -1;
    bool complete = false;
};

// Where a tag ends: past its ">", quotes respected; -1 when it never does.
qsizetype tagEnd(QByteArrayView text, qsizetype from) {
    char quote = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

// Every element of the document in order of its start; false when the text
// is no well-formed run of tags.
bool scanElements(QByteArrayView text, std::vector<Element>& elements) {
    std::vector<int> open;
    qsizetype i = 0;
    while (true) {
        i = text.indexOf('<', i);
        if (i < 0) break;
        const QByteArrayView rest = text.sliced(i);
        if (rest.startsWith("<!--")) {
            const qsizetype end = text.indexOf("-->", i + 4);
            if (end < 0) return false;
            i = end + 3;
        } else if (rest.startsWith("<![CDATA[")) {
            const qsizetype end = text.indexOf("]]>", i + 9);
            if (end < 0) return false;
            i = end + 3;
        } else if (rest.startsWith("<?")) {
            const qsizetype end = text.indexOf("?>", i + 2);
            if (end < 0) return false;
            i = end + 2;
        } else if (rest.startsWith("<!")) {
            // A doctype; its internal subset may hold ">" in brackets.
            int depth = 0;
            qsizetype j = i + 2;
            for (; j < text.size(); ++j) {
                if (text[j] == '[') ++depth;
                if (text[j] == ']') --depth;
                if (text[j] == '>' && depth <= 0) break;
            }
            i = j + 1;
        } else if (rest.startsWith("</")) {
            const qsizetype end = tagEnd(text, i);
            if (end < 0 || open.empty()) return false;
            elements[open.back()].end = end;
            elements[open.back()].complete = true;
            open.pop_back();
            i = end;
        } else {
            const qsizetype end = tagEnd(text, i);
            if (end < 0) return false;
            Element e;
            qsizetype n = i + 1;
            while (n < end && isNameChar(text[n])) ++n;
            e.name = text.sliced(i + 1, n - i - 1).toByteArray();
            e.begin = i;
            e.tagEnd = end;
            e.parent = open.empty() ? -1 : open.back();
            const bool selfClosing = end >= 2 && text[end - 2] == '/';
            if (selfClosing) {
                e.end = end;
                e.complete = true;
            }
            elements.push_back(e);
            if (!selfClosing) open.push_back(int(elements.size()) - 1);
            i = end;
        }
    }
    return open.empty();
}

// Elements that paint by themselves where they stand, as opposed to those
// kept for reference (gradients, clip paths, definitions, ...).
bool isDrawn(QByteArrayView name) {
    static const QList<QByteArrayView> kept = {
        "defs",   "style",  "linearGradient", "radialGradient", "stop",     "clipPath", "mask", "pattern",
        "symbol", "marker", "title",          "desc",           "metadata", "filter",   "font", "font-face"};
    return !kept.contains(name);
}

// One open element around the element being read, with what it passes down.
struct Scope {
    QByteArrayView tag;
    // It and everything around it are plain containers (the root, g, a):
    // what it holds is drawn where it stands, under nothing but their
    // transforms and properties.
    bool plain = false;
    // display:none on it or around it.
    bool displayNone = false;
    // Its computed visibility is hidden (or collapse).
    bool invisible = false;
    // Inside definitions, which Qt SVG leaves undrawn.
    bool inDefs = false;
    // Inside content that is only drawn where it is referenced (a clip path,
    // mask, marker, pattern or symbol), which Qt SVG draws where it stands.
    bool referencedOnly = false;
};

Scope scopeOf(QByteArrayView tag, QByteArrayView name, const Scope* around) {
    Scope s;
    s.tag = tag;
    s.plain = around ? around->plain && (name == "g" || name == "a") : name == "svg";
    s.displayNone = (around && around->displayNone) || property(tag, "display") == "none";
    s.inDefs = (around && around->inDefs) || name == "defs";
    static const QList<QByteArrayView> referenced = {"clipPath", "mask", "marker", "pattern", "symbol"};
    s.referencedOnly = (around && around->referencedOnly) || referenced.contains(name);
    const std::optional<QByteArray> visibility = property(tag, "visibility");
    if (visibility && *visibility != "inherit")
        s.invisible = *visibility == "hidden" || *visibility == "collapse";
    else
        s.invisible = around && around->invisible;
    return s;
}

// A property as SVG inheritance gives it to `tag` inside `scopes`.
std::optional<QByteArray> inherited(QByteArrayView tag, const std::vector<Scope>& scopes,
                                    QByteArrayView name) {
    if (auto own = property(tag, name); own && *own != "inherit") return own;
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
        if (auto value = property(it->tag, name); value && *value != "inherit") return value;
    return std::nullopt;
}

// A number with an optional "px"; none for other units and for text.
std::optional<double> number(QByteArray value) {
    if (value.endsWith("px")) value.chop(2);
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "#rgb", "#rrggbb", colour keywords and "rgb(r, g, b)" with numbers or
// percentages; none for anything else.
std::optional<QColor> colorOf(const QByteArray& value) {
    if (value.startsWith("rgb(") && value.endsWith(')')) {
        const QList<QByteArray> parts = value.mid(4, value.size() - 5).split(',');
        if (parts.size() != 3) return std::nullopt;
        int channel[3];
        for (int k = 0; k < 3; ++k) {
            QByteArray part = parts[k].trimmed();
            const bool percent = part.endsWith('%');
            if (percent) part.chop(1);
            bool ok = false;
            const double v = part.toDouble(&ok);
            if (!ok) return std::nullopt;
            channel[k] = std::clamp(int(std::lround(percent ? v * 2.55 : v)), 0, 255);
        }
        return QColor(channel[0], channel[1], channel[2]);
    }
    if (value.startsWith('#') && value.size() != 4 && value.size() != 7) return std::nullopt;
    QColor c = QColor::fromString(QLatin1StringView(value));
    if (!c.isValid()) return std::nullopt;
    return c;
}

struct Paint {
    QBrush brush;
    QPen pen{Qt::NoPen};
    Qt::FillRule fillRule = Qt::WindingFill;
};

// How a path inside `scopes` is filled and stroked, as SVG inheritance says;
// none when something cannot be told or drawn with one brush and one pen
// here (a paint server, a filter, a mask, a clip, dashes, style sheets).
std::optional<Paint> paintOf(QByteArrayView tag, const std::vector<Scope>& scopes) {
    double opacity = 1;
    for (size_t k = 0; k <= scopes.size(); ++k) {
        const QByteArrayView t = k < scopes.size() ? scopes[k].tag : tag;
        for (const char* name : {"filter", "mask", "clip-path"})
            if (const auto value = property(t, name); value && *value != "none") return std::nullopt;
        if (const auto value = property(t, "opacity")) {
            const auto v = number(*value);
            if (!v) return std::nullopt;
            opacity *= std::clamp(*v, 0.0, 1.0);
        }
    }
    auto numberOf = [&](QByteArrayView name, double fallback) -> std::optional<double> {
        const auto value = inherited(tag, scopes, name);
        return value ? number(*value) : fallback;
    };
    auto paintColor = [&](const QByteArray& value, QByteArrayView opacityName) -> std::optional<QColor> {
        std::optional<QColor> c;
        if (value == "currentColor")
            c = colorOf(inherited(tag, scopes, "color").value_or("black"));
        else
            c = colorOf(value);
        const auto alpha = numberOf(opacityName, 1.0);
        if (!c || !alpha) return std::nullopt;
        c->setAlphaF(float(c->alphaF() * std::clamp(*alpha, 0.0, 1.0) * opacity));
        return c;
    };
    Paint paint;
    paint.fillRule = inherited(tag, scopes, "fill-rule") == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill;
    if (const QByteArray fill = inherited(tag, scopes, "fill").value_or("black"); fill != "none") {
        const auto c = paintColor(fill, "fill-opacity");
        if (!c) return std::nullopt;
        paint.brush = QBrush(*c);
    }
    if (const QByteArray stroke = inherited(tag, scopes, "stroke").value_or("none"); stroke != "none") {
        const auto c = paintColor(stroke, "stroke-opacity");
        const auto width = numberOf("stroke-width", 1.0);
        const auto miter = numberOf("stroke-miterlimit", 4.0);
        if (!c || !width || !miter) return std::nullopt;
        if (const auto dashes = inherited(tag, scopes, "stroke-dasharray"); dashes && *dashes != "none")
            return std::nullopt;
        if (*width > 0) {
            paint.pen = QPen(*c, *width);
            const QByteArray join = inherited(tag, scopes, "stroke-linejoin").value_or("miter");
            paint.pen.setJoinStyle(join == "round"   ? Qt::RoundJoin
                                   : join == "bevel" ? Qt::BevelJoin
                                                     : Qt::SvgMiterJoin);
            paint.pen.setMiterLimit(*miter);
            const QByteArray cap = inherited(tag, scopes, "stroke-linecap").value_or("butt");
            paint.pen.setCapStyle(cap == "round"    ? Qt::RoundCap
                                  : cap == "square" ? Qt::SquareCap
                                                    : Qt::FlatCap);
        }
    }
    return paint;
}

struct Cut {
    qsizetype position = 0;  // where the placeholder starts in the prepared text
    QByteArray placeholder;
};

// One path element made fit for Qt SVG: its replacement text, or a long
// group drawn by the painter in its place.
struct SplitPath {
    QByteArray text;
    std::optional<LongGroup> group;
    QByteArray placeholder;
};

// `fullTag` is the path's start tag; `scopes` the open elements around it;
// `styleSheet`: the document has style sheets, whose rules we do not follow;
// `uses`: it has use elements, which may draw the path again elsewhere.
std::optional<SplitPath> splitPath(QByteArrayView fullTag, bool selfClosing, const std::vector<Scope>& scopes,
                                   bool styleSheet, bool uses, int groupNumber) {
    const QList<Attribute> fullAttributes = attributesOf(fullTag);
    const Attribute* d = findAttribute(fullAttributes, "d");
    if (!d || d->valueEnd - d->valueBegin < kShortestLongData) return std::nullopt;
    FlatPath subpaths;
    PathReader(fullTag.sliced(d->valueBegin, d->valueEnd - d->valueBegin), &subpaths).read();
    std::vector<qsizetype> counts;
    counts.reserve(subpaths.subpaths.size());
    for (size_t i = 0; i < subpaths.subpaths.size(); ++i) counts.push_back(subpaths.count(i));
    if (std::accumulate(counts.begin(), counts.end(), qsizetype(0)) <= kElementLimit) return std::nullopt;
    // The tag without its data (d=""), read many times below.
    const QByteArray shortTag =
        fullTag.first(d->valueBegin).toByteArray() + fullTag.sliced(d->valueEnd).toByteArray();
    const QByteArrayView tag = shortTag;
    const QList<Attribute> attributes = attributesOf(tag);

    const Groups groups = overlapGroups(subpaths);
    bool anyLongGroup = false;
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::span<const int> group = groups[g];
        qsizetype count = 0;
        for (int i : group) count += counts[size_t(i)];
        anyLongGroup = anyLongGroup || count > kElementLimit;
    }

    const Scope* around = scopes.empty() ? nullptr : &scopes.back();
    const Scope own = scopeOf(tag, "path", around);
    if (own.referencedOnly && !own.inDefs) {
        // Qt SVG would paint it where it stands; it keeps its attributes and
        // id, without the data.
        SplitPath out;
        out.text = shortTag;
        if (!selfClosing) out.text += "</path>";
        return out;
    }

    // The whole path is drawn by us when it stands where it is drawn and its
    // paint can be told, if it holds a group too long for one path, or if it
    // has a stroke: pieces would paint where their strokes overlap twice, and
    // a piece's fill over the stroke of the one before.
    const bool drawnHere = around && around->plain && !own.displayNone && !own.invisible && !styleSheet &&
                           !(uses && findAttribute(attributes, "id"));
    if (const std::optional<Paint> paint = drawnHere ? paintOf(tag, scopes) : std::nullopt;
        paint && (anyLongGroup || paint->pen.style() != Qt::NoPen)) {
        LongGroup group;
        group.path.setFillRule(paint->fillRule);
        for (size_t i = 0; i < subpaths.subpaths.size(); ++i) subpaths.appendTo(group.path, i);
        group.brush = paint->brush;
        group.pen = paint->pen;
        group.placeholderID = QStringLiteral("plumet-long-group-%1").arg(groupNumber);
        SplitPath out;
        // The transform of the path holds the placeholder too.
        const QByteArray transform = property(tag, "transform").value_or(QByteArray());
        const QByteArray empty = "<g id=\"" + group.placeholderID.toUtf8() + "\"/>";
        out.placeholder =
            transform.isEmpty() ? empty : "<g transform=\"" + transform + "\">" + empty + "</g>";
        out.group = std::move(group);
        return out;
    }

    // Otherwise the path is split in place, into paths of the same
    // attributes. Chunks of whole groups; a group too long for one path is
    // cut where it must be.
    const QByteArray fill = inherited(tag, scopes, "fill").value_or("black");
    const QByteArray stroke = inherited(tag, scopes, "stroke").value_or("none");
    // An object-box paint server spans each piece's box: every piece starts
    // with a line across the whole path's box, which fills nothing.
    QByteArray anchor;
    if (fill.startsWith("url(")) {
        QPainterPath whole;
        for (size_t i = 0; i < subpaths.subpaths.size(); ++i) subpaths.appendTo(whole, i);
        const QRectF box = whole.boundingRect();
        anchor = 'M' + QByteArray::number(box.left(), 'g', 17) + ' ' +
                 QByteArray::number(box.top(), 'g', 17) + 'L' + QByteArray::number(box.right(), 'g', 17) +
                 ' ' + QByteArray::number(box.bottom(), 'g', 17);
    }
    const qsizetype limit = kElementLimit - 2;
    std::vector<std::vector<int>> chunks(1);
    qsizetype chunkCount = 0;
    auto add = [&](int i) {
        if (chunkCount + counts[size_t(i)] > limit && !chunks.back().empty()) {
            chunks.emplace_back();
            chunkCount = 0;
        }
        chunks.back().push_back(i);
        chunkCount += counts[size_t(i)];
    };
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::span<const int> group = groups[g];
        qsizetype groupCount = 0;
        for (int i : group) groupCount += counts[size_t(i)];
        if (groupCount <= limit && chunkCount + groupCount > limit && !chunks.back().empty()) {
            chunks.emplace_back();
            chunkCount = 0;
        }
        for (int i : group) add(i);
    }

    // Ids are unique: a group around the pieces takes the path's, so that
    // what refers to it (a use) gets all of them.
    QByteArray pieceTag = tag.toByteArray(), idAttribute;
    if (const Attribute* id = findAttribute(attributes, "id")) {
        idAttribute = tag.sliced(id->nameBegin, id->valueEnd + 1 - id->nameBegin).toByteArray();
        pieceTag = tag.first(id->nameBegin).toByteArray() + tag.sliced(id->valueEnd + 1).toByteArray();
    }
    // A stroke: all fill first, then all stroke, as one path paints.
    const bool twoPasses = chunks.size() > 1 && (styleSheet || stroke != "none");
    SplitPath out;
    out.text.reserve(fullTag.size() * 2 + 256);
    if (!idAttribute.isEmpty()) out.text += "<g " + idAttribute + '>';
    for (int pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
        QByteArray source = pieceTag;
        if (twoPasses) source = withStyleProperty(source, pass == 0 ? "stroke" : "fill", "none");
        const QList<Attribute> sourceAttributes = attributesOf(source);
        const Attribute* sourceD = findAttribute(sourceAttributes, "d");
        for (size_t c = 0; c < chunks.size(); ++c) {
            QByteArray data = pass == 0 ? anchor : QByteArray();
            for (int i : chunks[c]) appendSubpath(data, subpaths, size_t(i));
            out.text += source.first(sourceD->valueBegin) + data + source.sliced(sourceD->valueEnd);
            if (!selfClosing) out.text += "</path>";
        }
    }
    if (!idAttribute.isEmpty()) out.text += "</g>";
    return out;
}

// The prepared text up to `cut` with everything drawn before `hiddenBefore`
// hidden, the placeholder and the closing tags of what is still open.
QByteArray layer(QByteArrayView text, const std::vector<Element>& elements, qsizetype hiddenBefore,
                 std::optional<Cut> cut) {
    const qsizetype end = cut ? cut->position : text.size();
    std::vector<const Element*> hidden;
    for (size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (e.begin >= hiddenBefore) break;
        // Hidden: drawn elements done before the cut whose parent is still open there.
        if (!e.complete || e.end > hiddenBefore || e.parent < 0 || !isDrawn(e.name)) continue;
        const Element& parent = elements[size_t(e.parent)];
        if (parent.complete && parent.end <= hiddenBefore) continue;
        hidden.push_back(&e);
    }
    QByteArray out;
    out.reserve(end + qsizetype(hidden.size()) * 24 + 256);
    qsizetype from = 0;
    for (const Element* e : hidden) {
        out += text.sliced(from, e->begin - from);
        // In the style, where it wins over the element's own display (an
        // Inkscape layer's "display:inline").
        out += withStyleProperty(text.sliced(e->begin, e->tagEnd - e->begin), "display", "none");
        from = e->tagEnd;
    }
    out += text.sliced(from, end - from);
    if (cut) {
        out += cut->placeholder;
        // Close what is open at the cut, innermost first.
        std::vector<const Element*> open;
        for (const Element& e : elements)
            if (e.begin < end && (!e.complete || e.end > end) && e.tagEnd <= end) open.push_back(&e);
        for (auto it = open.rbegin(); it != open.rend(); ++it) out += "</" + (*it)->name + ">";
    }
    return out;
}

}  // namespace

QList<Subpath> readPathData(QByteArrayView data) {
    return PathReader(data).read();
}

qsizetype elementCount(const Subpath& subpath) {
    return subpath.path.elementCount() + (subpath.closed ? 1 : 0);
}

Prepared prepare(const QByteArray& svg) {
    Prepared unchanged{{svg}, {}, false};
    // Cheap first look: no path data long enough to matter, nothing to do.
    bool anyLong = false;
    for (qsizetype i = svg.indexOf("d="); i >= 0 && !anyLong; i = svg.indexOf("d=", i + 2)) {
        if (i == 0 || !isSpace(svg[i - 1])) continue;
        const qsizetype valueBegin = i + 3;
        if (valueBegin >= svg.size()) break;
        const qsizetype valueEnd = svg.indexOf(svg[valueBegin - 1], valueBegin);
        anyLong = (valueEnd < 0 ? svg.size() : valueEnd) - valueBegin >= kShortestLongData;
    }
    if (!anyLong) return unchanged;

    std::vector<Element> elements;
    if (!scanElements(svg, elements)) return unchanged;
    const bool styleSheet =
        std::any_of(elements.begin(), elements.end(), [](const Element& e) { return e.name == "style"; });
    const bool uses =
        std::any_of(elements.begin(), elements.end(), [](const Element& e) { return e.name == "use"; });

    QByteArray text;
    std::vector<Cut> cuts;
    QList<LongGroup> groups;
    qsizetype copied = 0;
    // The open elements around the one being read, outermost first.
    std::vector<Scope> scopes;
    std::vector<int> scopeElements;
    for (size_t k = 0; k < elements.size(); ++k) {
        const Element& e = elements[k];
        while (!scopeElements.empty() && scopeElements.back() != e.parent) {
            scopeElements.pop_back();
            scopes.pop_back();
        }
        const QByteArrayView tag = QByteArrayView(svg).sliced(e.begin, e.tagEnd - e.begin);
        const bool selfClosing = e.end == e.tagEnd;
        if (e.name == "path" && e.begin >= copied) {
            if (auto split = splitPath(tag, selfClosing, scopes, styleSheet, uses, int(groups.size()))) {
                text += QByteArrayView(svg).sliced(copied, e.begin - copied);
                text += split->text;
                if (split->group) {
                    cuts.push_back({text.size(), split->placeholder});
                    groups.append(*split->group);
                }
                copied = e.end;
            }
        }
        if (!selfClosing) {
            scopes.push_back(scopeOf(tag, e.name, scopes.empty() ? nullptr : &scopes.back()));
            scopeElements.push_back(int(k));
        }
    }
    if (copied == 0) return unchanged;
    text += QByteArrayView(svg).sliced(copied);
    if (cuts.empty()) return {{text}, {}, true};

    std::vector<Element> prepared;
    if (!scanElements(text, prepared)) return {{text}, {}, true};
    Prepared out;
    out.changed = true;
    out.groups = groups;
    qsizetype hiddenBefore = 0;
    for (const Cut& cut : cuts) {
        out.documents.append(layer(text, prepared, hiddenBefore, cut));
        hiddenBefore = cut.position;
    }
    out.documents.append(layer(text, prepared, hiddenBefore, std::nullopt));
    return out;
}

}  // namespace SVGForQt
