#include "trace/svg/SVGForQt.h"

#include <QColor>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QStringConverter>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <deque>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "trace/svg/SVGPathReader.h"
#include "trace/svg/SVGStyleRules.h"

namespace SVGForQt {
namespace {

// Qt SVG refuses documents nested deeper than 2,048 elements; the road's
// own groups add up to two more.
constexpr int kDeepestNesting = 2046;

// ---- subpaths and overlap groups --------------------------------------------

// Where each subpath of `path` starts (a move), and its end.
std::vector<int> subpathStarts(const QPainterPath& path) {
    std::vector<int> starts;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i)
        if (path.elementAt(i).isMoveTo()) starts.push_back(i);
    starts.push_back(n);
    return starts;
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

Groups overlapGroups(const QPainterPath& path, const std::vector<int>& subpaths) {
    const int n = int(subpaths.size()) - 1;
    // Control-point boxes.
    std::vector<QRectF> boxes(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        boxes[size_t(i)] = SVGPathReader::controlBox(path, subpaths[size_t(i)], subpaths[size_t(i) + 1]);
    std::vector<int> parent(size_t(std::max(n, 0)));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    std::vector<int> byLeft(size_t(std::max(n, 0)));
    std::iota(byLeft.begin(), byLeft.end(), 0);
    std::stable_sort(byLeft.begin(), byLeft.end(),
                     [&](int a, int b) { return boxes[size_t(a)].left() < boxes[size_t(b)].left(); });
    struct Range {
        double bottom;
        double right;  // the range is open up to here
        int box;
    };
    std::map<double, Range> open;  // by top; the ranges never meet
    for (int i : byLeft) {
        const QRectF& box = boxes[size_t(i)];
        double top = box.top(), bottom = box.bottom(), right = box.right();
        // The first range that may reach down to this box's top.
        auto it = open.upper_bound(top);
        if (it != open.begin() && std::prev(it)->second.bottom >= top) --it;
        while (it != open.end() && it->first <= box.bottom()) {
            const Range& r = it->second;
            if (r.right >= box.left()) {
                parent[size_t(find(i))] = find(r.box);
                top = std::min(top, it->first);
                bottom = std::max(bottom, r.bottom);
                right = std::max(right, r.right);
            }
            it = open.erase(it);  // merged, or closed for good
        }
        open.emplace(top, Range{bottom, right, i});
    }
    // Numbered in the order of their first subpath, then laid out by a count.
    std::vector<int> groupOf(size_t(std::max(n, 0))), groupOfRoot(size_t(std::max(n, 0)), -1);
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
    groups.members.resize(size_t(std::max(n, 0)));
    std::vector<size_t> next(groups.starts.begin(), groups.starts.end() - 1);
    for (int i = 0; i < n; ++i) groups.members[next[size_t(groupOf[size_t(i)])]++] = i;
    return groups;
}

// ---- path data text -----------------------------------------------------------

// The shortest text that Qt SVG reads back as the same number; false for a
// value it cannot read back (beyond a float's range). One too small for a
// float reads as 0, a difference far below a pixel.
bool appendNumber(QByteArray& out, double value) {
    if (!std::isfinite(value) || std::abs(value) > double(FLT_MAX)) return false;
    if (std::abs(value) < double(FLT_MIN)) value = 0;
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end - buffer : 0);
    return true;
}

bool appendPoint(QByteArray& out, const QPainterPath::Element& e) {
    if (!appendNumber(out, e.x)) return false;
    out += ' ';
    return appendNumber(out, e.y);
}

// Absolute data of the elements [from, to), which Qt SVG reads back into the
// same elements.
bool appendElements(QByteArray& out, const QPainterPath& path, int from, int to) {
    for (int k = from; k < to; ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        if (e.isMoveTo() || e.isLineTo()) {
            out += e.isMoveTo() ? 'M' : 'L';
            if (!appendPoint(out, e)) return false;
        } else if (e.isCurveTo() && k + 2 < to) {
            out += 'C';
            for (int j = 0; j < 3; ++j) {
                if (j > 0) out += ' ';
                if (!appendPoint(out, path.elementAt(k + j))) return false;
            }
            k += 2;
        }
    }
    return true;
}

// ---- raw start tags -------------------------------------------------------------

bool isTagSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An attribute of a start tag that the XML reader found well-formed.
struct RawAttribute {
    QByteArrayView name;
    qsizetype valueBegin = 0;  // in the tag, inside the quotes
    qsizetype valueEnd = 0;
};

// The element name's end in a start tag.
qsizetype nameEnd(QByteArrayView tag) {
    qsizetype i = 1;
    while (i < tag.size() && !isTagSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
    return i;
}

std::vector<RawAttribute> rawAttributes(QByteArrayView tag) {
    std::vector<RawAttribute> out;
    qsizetype i = nameEnd(tag);
    while (i < tag.size()) {
        while (i < tag.size() && isTagSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') break;
        const qsizetype nameBegin = i;
        while (i < tag.size() && !isTagSpace(tag[i]) && tag[i] != '=') ++i;
        RawAttribute a;
        a.name = tag.sliced(nameBegin, i - nameBegin);
        while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
        if (i >= tag.size()) break;
        const char quote = tag[i++];
        a.valueBegin = i;
        while (i < tag.size() && tag[i] != quote) ++i;
        a.valueEnd = i++;
        out.push_back(a);
    }
    return out;
}

const RawAttribute* findRaw(const std::vector<RawAttribute>& attributes, QByteArrayView name) {
    for (const RawAttribute& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// The tag with the value of `name` replaced.
QByteArray withAttributeValue(QByteArrayView tag, QByteArrayView name, QByteArrayView value) {
    const std::vector<RawAttribute> attributes = rawAttributes(tag);
    const RawAttribute* a = findRaw(attributes, name);
    if (!a) return tag.toByteArray();
    return tag.first(a->valueBegin).toByteArray() + value.toByteArray() +
           tag.sliced(a->valueEnd).toByteArray();
}

// For an attribute value in either quotes.
QByteArray escaped(QStringView value) {
    QByteArray out;
    qsizetype from = 0;
    auto flush = [&](qsizetype to) {
        out += value.sliced(from, to - from).toUtf8();
        from = to + 1;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char* entity = nullptr;
        switch (value[i].unicode()) {
            case u'&':
                entity = "&amp;";
                break;
            case u'<':
                entity = "&lt;";
                break;
            case u'>':
                entity = "&gt;";
                break;
            case u'"':
                entity = "&quot;";
                break;
            case u'\'':
                entity = "&apos;";
                break;
            case u'\t':
                entity = "&#9;";
                break;
            case u'\n':
                entity = "&#10;";
                break;
            case u'\r':
                entity = "&#13;";
                break;
            default:
                continue;
        }
        flush(i);
        out += entity;
    }
    flush(value.size());
    return out;
}

// The text an attribute's raw value stands for, as the XML reader gives it;
// none where it cannot tell (an entity the document declares).
std::optional<QString> attributeText(QByteArrayView raw, char quote) {
    if (!raw.contains('&')) {
        QString text = QString::fromUtf8(raw).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (QChar& c : text)
            if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
        return text;
    }
    QXmlStreamReader reader("<a v=" + QByteArray(1, quote) + raw.toByteArray() + quote + "/>");
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes().value(QLatin1String("v")).toString();
    return std::nullopt;
}

// Whether XML may hold `text` (a style's escapes can stand for characters
// it may not: controls, lone surrogates, U+FFFE and U+FFFF).
bool xmlMayHold(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || QChar::isSurrogate(c) || c >= 0xfffe)
            return false;
    }
    return true;
}

// What a style gives as Qt SVG reads it: each property's last value. An
// empty one counts only where the element has the attribute it puts aside.
QMap<QString, QString> styleGives(QStringView style, const std::vector<RawAttribute>& attributes) {
    QMap<QString, QString> out;
    for (const auto& [property, value] : SVGStyleRules::parseDeclarations(style)) out[property] = value;
    for (auto it = out.begin(); it != out.end();) {
        if (it->isEmpty() && !findRaw(attributes, it.key().toUtf8()))
            it = out.erase(it);
        else
            ++it;
    }
    return out;
}

// The tag with a declaration added to its style, where it wins over the
// presentation attributes and earlier declarations alike. Qt may read no
// further than part of a style (to a character of Latin-1's upper half,
// into a comment or string left open, or leave out a last token after a
// backslash): the declaration then comes first, or after what Qt reads, or
// with the declarations Qt reads written anew, whichever Qt reads back as
// the style with the declaration last.
QByteArray withStyleDeclaration(QByteArrayView tag, QByteArrayView declaration) {
    const std::vector<RawAttribute> attributes = rawAttributes(tag);
    const RawAttribute* style = findRaw(attributes, "style");
    if (!style) {
        const qsizetype at = nameEnd(tag);
        return tag.first(at).toByteArray() + " style=\"" + declaration.toByteArray() + '"' +
               tag.sliced(at).toByteArray();
    }
    const QByteArrayView raw = tag.sliced(style->valueBegin, style->valueEnd - style->valueBegin);
    const bool separate = !raw.trimmed().isEmpty() && !raw.trimmed().endsWith(';');
    QByteArray value = raw.toByteArray() + (separate ? ";" : "") + declaration.toByteArray();
    if (const std::optional<QString> text = attributeText(raw, tag[style->valueBegin - 1])) {
        const QString added = QString::fromLatin1(declaration);
        QMap<QString, QString> wanted = styleGives(*text, attributes);
        for (const auto& [property, v] : SVGStyleRules::parseDeclarations(added)) wanted[property] = v;
        const auto readsAsWanted = [&](const QString& candidate) {
            return xmlMayHold(candidate) && styleGives(candidate, attributes) == wanted;
        };
        if (!readsAsWanted(*text + QLatin1String(separate ? ";" : "") + added)) {
            QStringList candidates = {added + u';' + *text, SVGStyleRules::scannedPart(*text) + u';' + added};
            // Written anew: after them, or first and they without its property.
            const QString property = added.first(added.indexOf(u':'));
            QStringList all, others;
            for (const auto& [name, v] : SVGStyleRules::parseDeclarations(*text)) {
                if (v.isEmpty()) continue;
                all.append(name + u':' + v);
                if (name != property) others.append(all.back());
            }
            candidates.append((all + QStringList{added}).join(u';'));
            candidates.append((QStringList{added} + others).join(u';'));
            for (const QString& candidate : candidates)
                if (readsAsWanted(candidate)) {
                    value = escaped(candidate);
                    break;
                }
        }
    }
    return tag.first(style->valueBegin).toByteArray() + value + tag.sliced(style->valueEnd).toByteArray();
}

// ---- what Qt SVG makes of an element ---------------------------------------

enum class Kind : quint8 {
    Root,        // the document's svg
    Group,       // g
    Switch,      // switch
    Defs,        // defs: holds, never draws
    Nested,      // an svg inside: a view of its own
    Graphic,     // path, rect, text, use, ...: nothing inside is drawn
    Style,       // gradients, solid colours, fonts: paint servers, never drawn
    StyleSheet,  // style
    Referenced,  // clip paths, masks, markers, patterns, symbols, filters:
                 // unknown to Qt SVG, which draws what they hold in place
    Unknown,     // anything else (a link, a span outside text): what it
                 // holds is drawn in place, as if it were not there
};

bool isNode(Kind k) {
    return k <= Kind::Graphic;
}

Kind kindOf(QStringView name, bool root) {
    if (name == u"svg") return root ? Kind::Root : Kind::Nested;
    if (name == u"g") return Kind::Group;
    if (name == u"switch") return Kind::Switch;
    if (name == u"defs") return Kind::Defs;
    static const QStringList graphics = {
        QStringLiteral("path"),         QStringLiteral("rect"),          QStringLiteral("circle"),
        QStringLiteral("ellipse"),      QStringLiteral("line"),          QStringLiteral("polyline"),
        QStringLiteral("polygon"),      QStringLiteral("image"),         QStringLiteral("text"),
        QStringLiteral("textArea"),     QStringLiteral("tspan"),         QStringLiteral("use"),
        QStringLiteral("video"),        QStringLiteral("animation"),     QStringLiteral("animate"),
        QStringLiteral("animateColor"), QStringLiteral("animateMotion"), QStringLiteral("animateTransform")};
    if (graphics.contains(name)) return Kind::Graphic;
    static const QStringList styles = {QStringLiteral("linearGradient"), QStringLiteral("radialGradient"),
                                       QStringLiteral("solidColor"), QStringLiteral("font"),
                                       QStringLiteral("font-face")};
    if (styles.contains(name)) return Kind::Style;
    if (name == u"style") return Kind::StyleSheet;
    static const QStringList referenced = {QStringLiteral("clipPath"), QStringLiteral("mask"),
                                           QStringLiteral("marker"),   QStringLiteral("pattern"),
                                           QStringLiteral("symbol"),   QStringLiteral("filter")};
    if (referenced.contains(name)) return Kind::Referenced;
    return Kind::Unknown;
}

// ---- properties as Qt SVG applies them ----------------------------------------

enum Property : int {
    Fill,
    FillRule,
    FillOpacity,
    Stroke,
    StrokeWidth,
    StrokeLinecap,
    StrokeLinejoin,
    StrokeMiterlimit,
    StrokeDasharray,
    StrokeDashoffset,
    StrokeOpacity,
    VectorEffect,
    Opacity,
    Color,
    Display,
    Transform,
    CompOp,
    FilterProperty,
    MaskProperty,
    ClipPathProperty,
    PropertyCount
};

constexpr std::array<const char16_t*, PropertyCount> kPropertyNames = {u"fill",
                                                                       u"fill-rule",
                                                                       u"fill-opacity",
                                                                       u"stroke",
                                                                       u"stroke-width",
                                                                       u"stroke-linecap",
                                                                       u"stroke-linejoin",
                                                                       u"stroke-miterlimit",
                                                                       u"stroke-dasharray",
                                                                       u"stroke-dashoffset",
                                                                       u"stroke-opacity",
                                                                       u"vector-effect",
                                                                       u"opacity",
                                                                       u"color",
                                                                       u"display",
                                                                       u"transform",
                                                                       u"comp-op",
                                                                       u"filter",
                                                                       u"mask",
                                                                       u"clip-path"};

// Qt SVG reads the fill and the stroke properties of an element into one
// style each: one from its own attributes replaces the one from the style
// sheets whole.
int groupOf(int property) {
    if (property <= FillOpacity) return 0;
    if (property <= VectorEffect) return 1;
    return property;
}

std::optional<int> propertyIndex(QStringView name) {
    for (int i = 0; i < PropertyCount; ++i)
        if (name == QStringView(kPropertyNames[size_t(i)])) return i;
    return std::nullopt;
}

using Values = std::array<std::optional<QString>, PropertyCount>;

bool isSet(const std::optional<QString>& value) {
    return value && !value->trimmed().isEmpty() && value->trimmed() != u"inherit";
}

using SVGPathReader::leadingNumber;

QStringView attribute(const QXmlStreamAttributes& attributes, const char* name) {
    return attributes.value(QLatin1String(name));
}

// Every coordinate can be written as path data Qt SVG reads back.
bool writable(const QPainterPath& path) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!(std::abs(e.x) <= double(FLT_MAX)) || !(std::abs(e.y) <= double(FLT_MAX))) return false;
    }
    return true;
}

// A colour as Qt SVG resolves one; none when it does not (the element then
// takes its parent's).
std::optional<QColor> colorOf(QStringView value, const QColor& current) {
    const QStringView v = value.trimmed();
    if (v.isEmpty()) return std::nullopt;
    if (v.front() == u'#') {
        const QStringView hex = v.sliced(1);
        if (hex.size() != 3 && hex.size() != 6 && hex.size() != 9 && hex.size() != 12) return std::nullopt;
        for (const QChar c : hex)
            if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) return std::nullopt;
        const int per = int(hex.size() / 3);
        auto channel = [&](int k) {
            const int value = hex.sliced(k * per, per).toInt(nullptr, 16);
            return per == 1 ? value * 17 : per == 2 ? value : value >> (4 * (per - 2));
        };
        return QColor(channel(0), channel(1), channel(2));
    }
    if (v.size() >= 7 && v.back() == u')' && v.startsWith(u"rgb(")) {
        const QStringView inner = v.sliced(4, v.size() - 5);
        QList<double> parts;
        bool percent = inner.contains(u'%');
        for (QStringView part : inner.tokenize(u',')) {
            part = part.trimmed();
            if (part.endsWith(u'%')) part.chop(1);
            bool ok = false;
            const double number = part.toDouble(&ok);
            if (!ok) return std::nullopt;
            parts.append(percent ? number * 2.55 : number);
        }
        if (parts.size() != 3) return std::nullopt;
        const QColor c = QColor(int(parts[0]), int(parts[1]), int(parts[2]));
        if (!c.isValid()) return std::nullopt;
        return c;
    }
    if (v == u"currentColor") return current;
    const QColor c = QColor::fromString(v);
    if (!c.isValid()) return std::nullopt;
    return c;
}

// Qt's pens take widths from 0 up to this (not included).
constexpr double kWidestPen = 32768;

// A stroke width as Qt SVG reads one: the number at its start, its unit and
// whatever follows counting for nothing (so "2mm" is 2 pixels, and a number
// no float holds 0); a width no pen takes (negative, or too wide) is 1.
double strokeWidthOf(QStringView value) {
    const double width = leadingNumber(value);
    return width >= 0 && width < kWidestPen ? width : 1;
}

// The element's own visibility as Qt SVG reads it: a declaration of its
// style (even one Qt reads as empty), else the attribute as it stands,
// spaces and all; empty when it has neither.
QString ownVisibility(const QXmlStreamAttributes& attributes) {
    const QStringView style = attribute(attributes, "style");
    std::optional<QString> value;
    // Only a backslash spells the property otherwise.
    if (style.contains(u"visibility") || style.contains(u'\\'))
        for (const auto& [property, v] : SVGStyleRules::parseDeclarations(style))
            if (property == u"visibility") value = v;
    return value ? *value : attribute(attributes, "visibility").toString();
}

// Shown or hidden by a visibility value; none where the element takes its
// parent's (the root has none to take, and is shown).
std::optional<bool> shownBy(QStringView value, bool root) {
    if (!root && (value.isEmpty() || value == u"inherit")) return std::nullopt;
    return value != u"hidden" && value != u"collapse";
}

// ---- the document as read -----------------------------------------------------

struct Element {
    qsizetype begin = 0;        // of the start tag
    qsizetype tagEnd = 0;       // past the start tag
    qsizetype endTagBegin = 0;  // of the end tag (the tag's end when empty)
    qsizetype end = 0;          // past the element
    int parent = -1;
    int firstChild = -1;
    int lastChild = -1;
    int nextSibling = -1;
    Kind kind = Kind::Unknown;
    bool definition = false;     // kept in every document
    bool hasDefinition = false;  // somewhere inside
    bool useTarget = false;
    bool qtNode = false;  // Qt SVG may make a node of it
    // A node in it (or itself) showed a node around it: a document that
    // leaves it out shows that node in its place.
    bool showsAround = false;
    int edit = -1;
};

struct Paint {
    QBrush brush{Qt::NoBrush};
    QPen pen{Qt::NoPen};
    Qt::FillRule fillRule = Qt::WindingFill;
    double opacity = 1, fillOpacity = 1, strokeOpacity = 1;
};

struct LongPath {
    int element = -1;
    QPainterPath path;
    // Inside content kept for reference (outside definitions): not drawn.
    bool bare = false;
    // Drawn where it stands in plain paint, as Qt SVG draws it.
    std::optional<Paint> paint;
    QString transform;      // its own
    QString display;        // its own, style sheets included
    QByteArray visibility;  // its own, as a keyword; empty when it takes its parent's
    bool inSwitch = false;
    bool inGroup = false;  // a group's, definitions' or the document's child
    bool fillIsServer = false;
    bool mayHaveStroke = true;
    bool drawn = false;
    // Its paint read through a sibling that Qt SVG may not make.
    bool paintUnsure = false;
    // Decided once the whole document is read.
    bool painter = false;
    bool standIn = false;                  // drawn nothing: one empty path stands for it
    std::vector<int> starts;               // of its subpaths
    std::vector<std::vector<int>> chunks;  // subpaths of each piece
    QByteArray wrapperID;                  // of the group a use then draws
};

struct UseReference {
    int element = -1;
    QString target;
    QByteArray attribute;  // the raw name holding the reference
};

// One open element while reading.
struct Open {
    int element = -1;
    Kind kind = Kind::Unknown;
    QXmlStreamAttributes attributes;
    QString type, id, classes;
    // For style sheets (its parent the Qt node around), in m_nodes.
    SVGStyleRules::Node* node = nullptr;
    size_t nodes = 0;  // m_nodes' size before its own
    // The last node Qt SVG made of its children (a group's, a switch's,
    // definitions' or the document's).
    const SVGStyleRules::Node* lastChild = nullptr;
    mutable bool sheetsUnsure = false;  // a rule matched through a node Qt may not make
    int qtParent = -1;                  // in the stack
    int sheets = 0;                     // style sheets read before it
    // Qt SVG's: its own visibility, else its Qt parent's when it starts;
    // shown after all once a node inside is.
    bool visible = true;
    // Hidden, but shown after all if Qt SVG made a node inside that it may
    // not make (an image that may not load).
    bool mayBeShown = false;
    bool inDefs = false;
    bool referenced = false;
    bool dropped = false;  // inside a graphic: Qt SVG makes no node of it
    bool noNode = false;   // Qt SVG surely makes none of it
    bool styleSheet = false;
    bool choiceMade = false;
    bool choiceUnsure = false;
    int chosen = -1;  // a switch's child that is drawn
    mutable std::optional<Values> values;
    std::optional<bool> placed;
};

// A rectangle's width or height as Qt SVG reads it: white space around a
// number and a unit it knows right after the number; none when anything else
// is there. Only its sign counts here, so the unit's factor is left out.
std::optional<double> rectLength(QStringView value) {
    QStringView v = value.trimmed();
    for (const char16_t* unit : {u"%", u"px", u"pt", u"pc", u"mm", u"cm", u"in"})
        if (v.endsWith(QStringView(unit))) {
            v.chop(QStringView(unit).size());
            break;
        }
    return SVGPathReader::wholeNumber(v);
}

// Whether Qt SVG makes a node of the element, whose visibility then counts
// for the nodes around it: none inside a graphic but a text's spans (the only
// spans that are graphics), no animation or video, no rectangle without a
// size it reads as above 0 (its position and radii count for nothing), and
// no circle of a negative radius. None where the text cannot tell: an image
// may fail to load.
std::optional<bool> madeByQt(const Open& o, QStringView name) {
    if (o.dropped) return o.kind == Kind::Graphic && name == u"tspan";
    if (o.kind != Kind::Graphic) return isNode(o.kind);
    if (name.startsWith(u"anim") || name == u"video") return false;
    if (name == u"image") return std::nullopt;
    // Its radius read from the very start, white space counting as no
    // number; an ellipse makes a node whatever its radii.
    if (name == u"circle") return !(SVGPathReader::numberAtStart(attribute(o.attributes, "r")) < 0);
    if (name == u"rect") {
        auto sized = [&](const char* length) {
            const std::optional<double> v = rectLength(attribute(o.attributes, length));
            return v && *v > 0;
        };
        return sized("width") && sized("height");
    }
    return true;
}

// Maps the reader's character offsets (UTF-16 units of the decoded text) to
// byte offsets of the UTF-8 text, going forward only.
class ByteCursor {
public:
    explicit ByteCursor(QByteArrayView text) : m_text(text) {
        if (text.startsWith("\xEF\xBB\xBF")) m_byte = 3;  // not counted by the reader
    }
    qsizetype toByte(qint64 characters) {
        while (m_characters < characters && m_byte < m_text.size()) {
            const auto b = uchar(m_text[m_byte]);
            const int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            m_byte += length;
            m_characters += length == 4 ? 2 : 1;
        }
        return std::min(m_byte, m_text.size());
    }

private:
    QByteArrayView m_text;
    qsizetype m_byte = 0;
    qint64 m_characters = 0;
};

class Document {
public:
    explicit Document(QByteArrayView text, const CancelToken& cancel) : m_text(text), m_cancel(cancel) {
        QLocale locale;
        QString language = locale.name().replace(u'_', u'-');
        m_languagePrefix = language.mid(0, language.indexOf(u'-'));
    }

    // False when the text is no document Qt SVG reads, or reading was cancelled.
    bool read();
    Prepared prepare();

private:
    // Reading.
    void start(QXmlStreamReader& reader, qsizetype tagEnd);
    void endAt(qsizetype stop);
    const Values& valuesOf(int open) const;
    void applyVisibility(int open, QStringView value, std::optional<bool> node);
    bool isDrawn(int open);
    bool isPlaced(int open);
    void chooseInSwitch(int open);
    std::optional<Paint> paintOf(int open) const;
    template <class Parse>
    auto effective(int open, Property property, Parse parse) const -> decltype(parse(QString(), 0));
    void readLongPath(int open, QStringView data);

    // Deciding and writing.
    void decide();
    void writeSplit(const LongPath& path, bool hidden, QByteArray& out) const;
    void writeEdit(int edit, bool hidden, QByteArray& out) const;
    void copy(qsizetype from, qsizetype to, QByteArray& out) const;
    void writeElement(int element, QByteArray& out) const;
    void writeHidden(int element, QByteArray& out) const;
    void writeStandIn(int element, QByteArray& out) const;
    QByteArray tagOf(int element) const;

    QByteArrayView m_text;
    QByteArray m_ended;  // the text as read, ended where reading stopped, when it must be
    CancelToken m_cancel;
    QString m_languagePrefix;
    std::vector<Element> m_elements;
    std::deque<Open> m_open;
    // The open elements' nodes and their siblings before them, while the
    // sheets may look at them.
    struct NodeRecord {
        QString type, id, classes;
        SVGStyleRules::Node node;
    };
    std::deque<NodeRecord> m_nodes;
    bool m_keepSiblings = false;
    SVGStyleRules m_rules;
    QHash<QString, std::vector<int>> m_ids;
    std::vector<UseReference> m_uses;
    std::vector<LongPath> m_long;

    struct Edit {
        qsizetype begin = 0, end = 0;
        int element = -1;
        int longPath = -1;  // the whole element is written anew
        QByteArray tag;     // else the start tag is replaced by this
    };
    std::vector<Edit> m_edits;  // in text order
    std::vector<int> m_cuts;    // long paths drawn by the painter, in order

    // The document being written.
    struct Range {
        qsizetype from = 0, to = 0;
        int index = 0;  // of the document
    };
    mutable Range m_range;
};

bool Document::read() {
    // The reader's own bounds on entity expansion hold, as for Qt SVG.
    QXmlStreamReader reader(QByteArray::fromRawData(m_text.data(), m_text.size()));
    ByteCursor cursor(m_text);
    m_keepSiblings = m_text.contains("<style");
    int tokens = 0;
    qsizetype stop = -1;
    while (stop < 0 && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if ((++tokens & 1023) == 0 && m_cancel.isCancelled()) return false;
        if (token == QXmlStreamReader::StartElement) {
            if (int(m_open.size()) >= kDeepestNesting) return false;
            start(reader, cursor.toByte(reader.characterOffset()));
        } else if (token == QXmlStreamReader::EndElement) {
            if (m_open.empty()) return false;
            const int top = int(m_open.size()) - 1;
            const Open& closing = m_open.back();
            // A switch's child is its choice by what it is once it ends: a
            // node inside may have shown it.
            if (isNode(closing.kind) && closing.qtParent >= 0 &&
                m_open[size_t(closing.qtParent)].kind == Kind::Switch)
                chooseInSwitch(top);
            Element& e = m_elements[size_t(closing.element)];
            e.end = cursor.toByte(reader.characterOffset());
            e.endTagBegin = e.end == e.tagEnd ? e.end : m_text.lastIndexOf('<', e.end - 1);
            // Its children's nodes are no one's siblings any more.
            if (!m_keepSiblings)
                m_nodes.resize(closing.nodes);
            else if (isNode(closing.kind))
                m_nodes.resize(closing.nodes + 1);
            m_open.pop_back();
            // Qt SVG reads no further than the first </svg>, the root's or an
            // inner one's: what follows may be anything, even no XML.
            if (reader.name() == u"svg") stop = e.end;
        } else if (token == QXmlStreamReader::Characters && !m_open.empty() && m_open.back().styleSheet) {
            m_rules.addSheet(reader.text());
        }
    }
    if (reader.hasError() || stop < 0 || m_elements.empty() || m_elements.front().kind != Kind::Root)
        return false;
    endAt(stop);

    // What uses refer to: Qt SVG resolves a reference to a node of that id.
    for (const UseReference& use : m_uses)
        for (const int target : m_ids.value(use.target))
            if (isNode(m_elements[size_t(target)].kind)) m_elements[size_t(target)].useTarget = true;
    for (Element& e : m_elements) {
        e.definition = e.useTarget || e.kind == Kind::Defs || e.kind == Kind::Style ||
                       e.kind == Kind::StyleSheet || e.kind == Kind::Referenced;
    }
    for (size_t i = m_elements.size(); i-- > 1;) {
        const Element& e = m_elements[i];
        if (e.definition || e.hasDefinition) m_elements[size_t(e.parent)].hasDefinition = true;
    }
    return true;
}

// The text ends where reading stopped; the elements still open there (around
// an inner svg) end with it, so that every document written holds no more
// than Qt SVG reads.
void Document::endAt(qsizetype stop) {
    if (m_open.empty()) {
        m_text = m_text.first(stop);
        return;
    }
    m_ended = m_text.first(stop).toByteArray();
    for (size_t i = m_open.size(); i-- > 0;) {
        Element& e = m_elements[size_t(m_open[i].element)];
        const QByteArrayView tag = m_text.sliced(e.begin, e.tagEnd - e.begin);
        e.endTagBegin = m_ended.size();
        m_ended += "</" + tag.sliced(1, nameEnd(tag) - 1).toByteArray() + '>';
        e.end = m_ended.size();
    }
    m_open.clear();
    m_text = m_ended;
}

void Document::start(QXmlStreamReader& reader, qsizetype tagEnd) {
    const int index = int(m_elements.size());
    Element e;
    e.tagEnd = tagEnd;
    e.begin = m_text.lastIndexOf('<', tagEnd - 1);
    e.parent = m_open.empty() ? -1 : m_open.back().element;
    const QStringView name = reader.name();
    e.kind = kindOf(name, m_open.empty());
    if (e.parent >= 0) {
        Element& parent = m_elements[size_t(e.parent)];
        if (parent.lastChild >= 0)
            m_elements[size_t(parent.lastChild)].nextSibling = index;
        else
            parent.firstChild = index;
        parent.lastChild = index;
    }
    m_elements.push_back(e);

    Open o;
    o.element = index;
    o.kind = e.kind;
    o.attributes = reader.attributes();
    o.sheets = m_rules.sheetCount();
    const int top = int(m_open.size()) - 1;
    if (top >= 0) {
        const Open& around = m_open.back();
        o.qtParent = isNode(around.kind) ? top : around.qtParent;
        o.inDefs = around.inDefs || around.kind == Kind::Defs;
        o.referenced = around.referenced || around.kind == Kind::Referenced;
        o.dropped = around.dropped || around.kind == Kind::Graphic;
    }
    // A span is a graphic in a text alone; elsewhere Qt SVG makes no node of
    // it, and draws what it holds in place.
    if (name == u"tspan") {
        const Open* text = o.qtParent >= 0 ? &m_open[size_t(o.qtParent)] : nullptr;
        if (!text || text->dropped || (text->type != u"text" && text->type != u"textArea"))
            o.kind = m_elements.back().kind = Kind::Unknown;
    }
    o.type = name.toString();
    o.id = attribute(o.attributes, "id").toString();
    if (o.id.isEmpty()) o.id = attribute(o.attributes, "xml:id").toString();
    o.classes = attribute(o.attributes, "class").toString();
    if (!o.id.isEmpty() && isNode(o.kind)) m_ids[o.id].push_back(index);

    if (o.kind == Kind::StyleSheet) {
        const QStringView type = attribute(o.attributes, "type");
        o.styleSheet = type.isNull() || type.compare(u"text/css", Qt::CaseInsensitive) == 0;
    }
    m_open.push_back(std::move(o));
    Open& pushed = m_open.back();
    Open* parent = pushed.qtParent >= 0 ? &m_open[size_t(pushed.qtParent)] : nullptr;
    pushed.nodes = m_nodes.size();
    NodeRecord& record = m_nodes.emplace_back(NodeRecord{pushed.type, pushed.id, pushed.classes, {}});
    record.node = {record.type, record.id, record.classes, parent ? parent->node : nullptr};
    pushed.node = &record.node;
    const int open = int(m_open.size()) - 1;

    if (isNode(pushed.kind)) {
        // Qt SVG applies the style sheets' visibility, then the element's own.
        const std::optional<bool> node = madeByQt(pushed, name);
        pushed.noNode = node == false;
        m_elements.back().qtNode = !pushed.noNode;
        // Qt's sibling is the node made before it in the same structure.
        if (parent && node != false &&
            (parent->kind == Kind::Root || parent->kind == Kind::Group || parent->kind == Kind::Defs ||
             parent->kind == Kind::Switch)) {
            pushed.node->previous = parent->lastChild;
            pushed.node->mayBeNone = !node;
            if (m_keepSiblings) parent->lastChild = pushed.node;
        }
        if (pushed.sheets > 0 && m_rules.declares(u"visibility")) {
            QString sheet;
            for (const auto& [property, value] :
                 m_rules.declarations(*pushed.node, pushed.sheets, &pushed.sheetsUnsure))
                if (property == u"visibility" && !value.isEmpty()) sheet = value;
            applyVisibility(open, sheet, node);
        }
        applyVisibility(open, ownVisibility(pushed.attributes), node);
    }
    if (name == u"use") {
        QStringView target = attribute(pushed.attributes, "xlink:href");
        QByteArray reference = "xlink:href";
        if (target.isEmpty()) {
            target = attribute(pushed.attributes, "href");
            reference = "href";
        }
        if (!target.isEmpty()) m_uses.push_back({index, target.sliced(1).toString(), reference});
    }
    if (name == u"path") {
        const QStringView data = attribute(pushed.attributes, "d");
        if (SVGPathReader::isCutByQt(data)) readLongPath(open, data);
    }
}

const Values& Document::valuesOf(int open) const {
    const Open& o = m_open[size_t(open)];
    if (o.values) return *o.values;
    Values own, sheet;
    for (const QXmlStreamAttribute& a : o.attributes)
        if (const auto i = propertyIndex(a.qualifiedName())) own[size_t(*i)] = a.value().toString();
    // In order, a later value (even an empty one) replacing an earlier.
    for (const auto& [property, value] : SVGStyleRules::parseDeclarations(attribute(o.attributes, "style")))
        if (const auto i = propertyIndex(property)) own[size_t(*i)] = value;
    if (o.sheets > 0)
        for (const auto& [property, value] : m_rules.declarations(*o.node, o.sheets, &o.sheetsUnsure))
            if (const auto i = propertyIndex(property)) sheet[size_t(*i)] = value;
    Values out;
    for (int p = 0; p < PropertyCount; ++p) {
        bool ownGroup = false;
        for (int q = 0; q < PropertyCount; ++q)
            if (groupOf(q) == groupOf(p) && own[size_t(q)] && !own[size_t(q)]->isEmpty()) ownGroup = true;
        out[size_t(p)] = ownGroup ? own[size_t(p)] : sheet[size_t(p)];
    }
    o.values = std::move(out);
    return *o.values;
}

// One visibility value applied as Qt SVG applies it. A node shown by its own
// shows every node around it up to the first one shown (Qt SVG visits a
// hidden group's children, and draws those shown), and the nodes after it
// there then take that; `node`: whether Qt SVG makes a node of it, none when
// that cannot be told (the nodes around it may then be shown).
void Document::applyVisibility(int open, QStringView value, std::optional<bool> node) {
    Open& o = m_open[size_t(open)];
    const std::optional<bool> shown = shownBy(value, o.qtParent < 0);
    const Open* parent = o.qtParent >= 0 ? &m_open[size_t(o.qtParent)] : nullptr;
    o.visible = shown ? *shown : parent->visible;
    o.mayBeShown = !shown && parent->mayBeShown;
    if (!o.visible || !parent || parent->visible || node == false) return;
    int highest = o.qtParent;
    for (int i = o.qtParent; i >= 0 && !m_open[size_t(i)].visible; i = m_open[size_t(i)].qtParent) {
        if (node) {
            m_open[size_t(i)].visible = true;
        } else {
            // The nodes above one already marked are marked too (or shown):
            // each image under a long hidden chain climbs no further.
            if (m_open[size_t(i)].mayBeShown) break;
            m_open[size_t(i)].mayBeShown = true;
        }
        highest = i;
    }
    if (!node) return;
    for (int e = o.element; e != m_open[size_t(highest)].element; e = m_elements[size_t(e)].parent)
        m_elements[size_t(e)].showsAround = true;
}

// Drawn where it stands: shown itself (and so every node around it), and
// placed where Qt SVG draws it.
bool Document::isDrawn(int open) {
    return m_open[size_t(open)].visible && isPlaced(open);
}

// Displayed, inside displayed groups and switches up to the root, each the
// choice of a switch around it. Asked of a node shown, so that a switch's
// child open around it is shown for good.
bool Document::isPlaced(int open) {
    Open& o = m_open[size_t(open)];
    if (o.placed) return *o.placed;
    bool placed = isNode(o.kind) && !o.dropped && !o.inDefs && o.kind != Kind::Defs;
    if (placed) {
        const std::optional<QString>& display = valuesOf(open)[Display];
        placed = !(display && display->trimmed() == u"none");
    }
    if (placed && o.kind != Kind::Root) {
        const int p = o.qtParent;
        if (p < 0) {
            placed = false;
        } else {
            Open& parent = m_open[size_t(p)];
            if (parent.kind == Kind::Switch) chooseInSwitch(open);
            placed =
                (parent.kind == Kind::Root || parent.kind == Kind::Group || parent.kind == Kind::Switch) &&
                isPlaced(p) &&
                (parent.kind != Kind::Switch || (!parent.choiceUnsure && parent.chosen == o.element));
        }
    }
    o.placed = placed;
    return placed;
}

// A switch draws its first child that is a node, visible, displayed, and
// whose conditions hold as Qt SVG tests them. Asked of each child as it ends, and
// of one open around a node drawn.
void Document::chooseInSwitch(int open) {
    Open& o = m_open[size_t(open)];
    Open& parent = m_open[size_t(o.qtParent)];
    if (parent.choiceMade || o.noNode) return;
    auto list = [&](const char* name) {
        return attribute(o.attributes, name).split(u',', Qt::SkipEmptyParts);
    };
    if (!list("requiredFeatures").isEmpty()) {
        parent.choiceMade = parent.choiceUnsure = true;
        return;
    }
    bool eligible = true;
    const std::optional<QString>& display = valuesOf(open)[Display];
    if (display && display->trimmed() == u"none") eligible = false;
    if (!list("requiredExtensions").isEmpty() || !list("requiredFormats").isEmpty() ||
        !list("requiredFonts").isEmpty())
        eligible = false;
    if (const auto languages = list("systemLanguage"); !languages.isEmpty())
        eligible = eligible && std::any_of(languages.begin(), languages.end(), [&](QStringView language) {
                       return language.startsWith(m_languagePrefix);
                   });
    if (eligible && !o.visible && o.mayBeShown) {
        // Chosen only if Qt SVG made a node it may not make.
        parent.choiceMade = parent.choiceUnsure = true;
        return;
    }
    if (eligible && o.visible) {
        parent.choiceMade = true;
        parent.chosen = o.element;
    }
}

// The value of `property` as the element gets it: its own if it sets it,
// else its Qt parent's, and so on; `parse` gives none for a value Qt SVG
// does not take (the element then takes its parent's).
template <class Parse>
auto Document::effective(int open, Property property, Parse parse) const -> decltype(parse(QString(), 0)) {
    for (int i = open; i >= 0; i = m_open[size_t(i)].qtParent) {
        const std::optional<QString>& value = valuesOf(i)[size_t(property)];
        if (!isSet(value)) continue;
        if (auto parsed = parse(value->trimmed(), i)) return parsed;
    }
    return {};
}

std::optional<Paint> Document::paintOf(int open) const {
    // What a painter cannot be told here.
    for (int i = open; i >= 0; i = m_open[size_t(i)].qtParent) {
        const Values& v = valuesOf(i);
        for (const Property p : {CompOp, FilterProperty, MaskProperty, ClipPathProperty})
            if (isSet(v[size_t(p)]) && v[size_t(p)]->trimmed() != u"none") return std::nullopt;
        if (isSet(v[Opacity])) {
            bool ok = false;
            v[Opacity]->trimmed().toDouble(&ok);
            if (!ok) return std::nullopt;
        }
    }
    Paint paint;
    for (int i = open; i >= 0; i = m_open[size_t(i)].qtParent) {
        const std::optional<QString>& value = valuesOf(i)[Opacity];
        if (isSet(value)) paint.opacity *= std::clamp(value->trimmed().toDouble(), 0.0, 1.0);
    }
    auto currentColor = [&](int from) {
        return effective(from, Color, [&](const QString& v, int) { return colorOf(v, Qt::black); })
            .value_or(QColor(Qt::black));
    };
    bool server = false;
    // A paint: a colour, none (no brush), or a paint server (not drawn here).
    auto paintAt = [&](const QString& v, int at) -> std::optional<QBrush> {
        if (v.startsWith(u"url")) {
            server = true;
            return QBrush(Qt::NoBrush);
        }
        if (v == u"none") return QBrush(Qt::NoBrush);
        if (const auto c = colorOf(v, currentColor(at))) return QBrush(*c);
        return std::nullopt;
    };
    paint.brush = effective(open, Fill, paintAt).value_or(QBrush(Qt::black));
    const QBrush stroke = effective(open, Stroke, paintAt).value_or(QBrush(Qt::NoBrush));
    if (server) return std::nullopt;
    if (const auto dashes =
            effective(open, StrokeDasharray, [](const QString& v, int) { return std::optional(v); });
        dashes && *dashes != u"none")
        return std::nullopt;
    paint.fillRule = effective(open, FillRule, [](const QString& v, int) -> std::optional<Qt::FillRule> {
                         if (v == u"evenodd") return Qt::OddEvenFill;
                         if (v == u"nonzero") return Qt::WindingFill;
                         return std::nullopt;
                     }).value_or(Qt::WindingFill);
    auto fraction = [](const QString& v, int) {
        return std::optional(std::clamp(leadingNumber(v), 0.0, 1.0));
    };
    paint.fillOpacity = effective(open, FillOpacity, fraction).value_or(1.0);
    paint.strokeOpacity = effective(open, StrokeOpacity, fraction).value_or(1.0);
    if (stroke.style() == Qt::NoBrush) return paint;

    // The width of the nearest element that sets one (exactly "inherit"
    // sets none; a value that reads as no number sets 0), else 1.
    double width = 1;
    for (int i = open; i >= 0; i = m_open[size_t(i)].qtParent) {
        const std::optional<QString>& value = valuesOf(i)[StrokeWidth];
        if (!value || value->isEmpty() || *value == u"inherit") continue;
        width = strokeWidthOf(*value);
        break;
    }
    if (width == 0) return paint;
    QPen pen(stroke, width, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin);
    pen.setJoinStyle(
        effective(open, StrokeLinejoin, [](const QString& v, int) -> std::optional<Qt::PenJoinStyle> {
            if (v == u"miter") return Qt::SvgMiterJoin;
            if (v == u"round") return Qt::RoundJoin;
            if (v == u"bevel") return Qt::BevelJoin;
            return std::nullopt;
        }).value_or(Qt::SvgMiterJoin));
    pen.setCapStyle(
        effective(open, StrokeLinecap, [](const QString& v, int) -> std::optional<Qt::PenCapStyle> {
            if (v == u"butt") return Qt::FlatCap;
            if (v == u"round") return Qt::RoundCap;
            if (v == u"square") return Qt::SquareCap;
            return std::nullopt;
        }).value_or(Qt::FlatCap));
    pen.setMiterLimit(effective(open, StrokeMiterlimit, [](const QString& v, int) {
                          return std::optional(leadingNumber(v));
                      }).value_or(4.0));
    pen.setCosmetic(effective(open, VectorEffect, [](const QString& v, int) -> std::optional<bool> {
                        if (v == u"non-scaling-stroke") return true;
                        if (v == u"none") return false;
                        return std::nullopt;
                    }).value_or(false));
    paint.pen = pen;
    return paint;
}

void Document::readLongPath(int open, QStringView data) {
    const Open& o = m_open[size_t(open)];
    LongPath path;
    path.element = o.element;
    path.path = SVGPathReader::read(data, -1, m_cancel);
    path.bare = o.referenced && !o.inDefs;
    const Values& own = valuesOf(open);
    if (isSet(own[Transform])) path.transform = own[Transform]->trimmed();
    if (isSet(own[Display])) path.display = own[Display]->trimmed();
    if (const auto shown = shownBy(ownVisibility(o.attributes), false))
        path.visibility = *shown ? "visible" : "hidden";
    path.inSwitch = o.qtParent >= 0 && m_open[size_t(o.qtParent)].kind == Kind::Switch;
    if (o.qtParent >= 0) {
        const Kind around = m_open[size_t(o.qtParent)].kind;
        path.inGroup = around == Kind::Root || around == Kind::Group || around == Kind::Defs;
    }
    const auto firstSet = [&](Property p) {
        return effective(open, p, [](const QString& v, int) { return std::optional(v); });
    };
    path.fillIsServer = firstSet(Fill).value_or(QString()).startsWith(u"url");
    const auto stroke = firstSet(Stroke);
    if (!path.bare && isDrawn(open)) {
        path.drawn = true;
        path.paint = paintOf(open);
    }
    for (int i = open; i >= 0; i = m_open[size_t(i)].qtParent) {
        valuesOf(i);
        path.paintUnsure = path.paintUnsure || m_open[size_t(i)].sheetsUnsure;
    }
    path.mayHaveStroke = path.paintUnsure || (stroke && *stroke != u"none");
    m_long.push_back(std::move(path));
}

// ---- deciding ---------------------------------------------------------------------

// Pieces of whole groups; a group too long for one piece is cut where it must.
std::vector<std::vector<int>> chunksOf(const std::vector<int>& starts, const Groups& groups) {
    const qsizetype limit = kPieceLimit - 2;  // room for a paint server's anchor
    std::vector<std::vector<int>> chunks(1);
    qsizetype chunkCount = 0;
    auto count = [&](int i) { return qsizetype(starts[size_t(i) + 1] - starts[size_t(i)]); };
    for (size_t g = 0; g < groups.size(); ++g) {
        qsizetype groupCount = 0;
        for (const int i : groups[g]) groupCount += count(i);
        if (groupCount <= limit && chunkCount + groupCount > limit && !chunks.back().empty()) {
            chunks.emplace_back();
            chunkCount = 0;
        }
        for (const int i : groups[g]) {
            if (chunkCount + count(i) > limit && !chunks.back().empty()) {
                chunks.emplace_back();
                chunkCount = 0;
            }
            chunks.back().push_back(i);
            chunkCount += count(i);
        }
    }
    return chunks;
}

void Document::decide() {
    int splitNumber = 0;
    for (size_t l = 0; l < m_long.size(); ++l) {
        LongPath& path = m_long[l];
        const Element& e = m_elements[size_t(path.element)];
        Edit edit{e.begin, e.end, path.element, int(l), {}};
        if (!path.bare) {
            // Drawn by the painter when pieces would not draw it whole and
            // nothing draws it again elsewhere.
            bool used = false;
            for (int i = path.element; i >= 0; i = m_elements[size_t(i)].parent)
                used = used || m_elements[size_t(i)].useTarget;
            const std::vector<int> starts = subpathStarts(path.path);
            const Groups groups = overlapGroups(path.path, starts);
            bool anyLongGroup = false;
            for (size_t g = 0; g < groups.size(); ++g) {
                qsizetype count = 0;
                for (const int i : groups[g]) count += starts[size_t(i) + 1] - starts[size_t(i)];
                anyLongGroup = anyLongGroup || count > kPieceLimit - 2;
            }
            // Pieces follow one another, where sibling rules would match
            // them (and the nodes after them) otherwise than the whole path.
            const bool siblings = m_rules.hasSiblingRules();
            // A paint read through a sibling Qt SVG may not make is Qt SVG's
            // to draw.
            if (path.paint && !used && !path.paintUnsure &&
                (anyLongGroup || path.paint->pen.style() != Qt::NoPen || siblings)) {
                path.painter = true;
                m_cuts.push_back(int(l));
                continue;
            }
            // Drawn nothing, but still the sibling before the next node.
            if (!path.drawn && !used && !path.paintUnsure && path.inGroup && siblings) {
                path.standIn = true;
                m_edits.push_back(edit);
                continue;
            }
            // Pieces Qt SVG reads back as they are.
            if (!writable(path.path)) continue;
            path.chunks = chunksOf(starts, groups);
            path.starts = starts;
            if (e.useTarget) path.wrapperID = "plumet-split-" + QByteArray::number(splitNumber++);
        }
        m_edits.push_back(edit);
    }
    // Uses of a split path draw the group that holds its pieces.
    std::map<int, int> splitAt;  // element, long path
    for (const Edit& edit : m_edits)
        if (edit.longPath >= 0) splitAt[edit.element] = edit.longPath;
    for (const UseReference& use : m_uses) {
        const std::vector<int> targets = m_ids.value(use.target);
        if (targets.empty()) continue;
        const auto split = splitAt.find(targets.back());
        if (split == splitAt.end()) continue;
        const LongPath& path = m_long[size_t(split->second)];
        if (path.wrapperID.isEmpty()) continue;
        const Element& u = m_elements[size_t(use.element)];
        Edit edit{u.begin, u.tagEnd, use.element, -1,
                  withAttributeValue(m_text.sliced(u.begin, u.tagEnd - u.begin), use.attribute,
                                     "#" + path.wrapperID)};
        m_edits.push_back(std::move(edit));
    }
    std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    for (size_t i = 0; i < m_edits.size(); ++i) m_elements[size_t(m_edits[i].element)].edit = int(i);
}

// ---- writing ----------------------------------------------------------------------

void Document::writeSplit(const LongPath& path, bool hidden, QByteArray& out) const {
    const Element& e = m_elements[size_t(path.element)];
    const QByteArrayView tag = m_text.sliced(e.begin, e.tagEnd - e.begin);
    const std::vector<RawAttribute> attributes = rawAttributes(tag);
    const RawAttribute* d = findRaw(attributes, "d");
    if (!d) return;
    // The tag around its data, the data marked by a character no tag holds.
    const QByteArray pieceTag =
        tag.first(d->valueBegin).toByteArray() + "\x01" + tag.sliced(d->valueEnd).toByteArray();
    const QByteArray endTag =
        e.end == e.tagEnd ? QByteArray() : m_text.sliced(e.endTagBegin, e.end - e.endTagBegin).toByteArray();
    if (path.standIn) return writeStandIn(path.element, out);
    if (path.bare) {
        QByteArray bare = pieceTag;
        bare.replace('\x01', "");
        out += hidden ? withStyleDeclaration(bare, "display:none") : bare;
        out += endTag;
        return;
    }

    const QPainterPath& p = path.path;
    const std::vector<int>& starts = path.starts;
    const std::vector<std::vector<int>>& chunks = path.chunks;
    // An object-box paint server spans each piece's box: every piece starts
    // with a line across the whole path's box, which fills nothing.
    QByteArray anchor;
    if (path.fillIsServer) {
        const QRectF box = p.boundingRect();
        anchor = "M";
        appendNumber(anchor, box.left());
        anchor += ' ';
        appendNumber(anchor, box.top());
        anchor += 'L';
        appendNumber(anchor, box.right());
        anchor += ' ';
        appendNumber(anchor, box.bottom());
    }

    const bool wrapped = path.inSwitch || !path.wrapperID.isEmpty();
    if (wrapped) {
        // One group stands for the path: a switch's candidate, a use's target.
        QByteArray group = "<g";
        if (!path.wrapperID.isEmpty()) group += " id=\"" + path.wrapperID + '"';
        if (path.inSwitch) {
            for (const RawAttribute& a : attributes)
                if (a.name == "requiredFeatures" || a.name == "requiredExtensions" ||
                    a.name == "systemLanguage" || a.name == "requiredFormats" || a.name == "requiredFonts")
                    group += ' ' + a.name.toByteArray() + "=\"" +
                             tag.sliced(a.valueBegin, a.valueEnd - a.valueBegin).toByteArray() + '"';
            if (!path.visibility.isEmpty()) group += " visibility=\"" + path.visibility + '"';
            if (!path.display.isEmpty()) group += " display=\"" + escaped(path.display) + '"';
        }
        if (hidden) group += " style=\"display:none\"";
        out += group + '>';
    }
    // A stroke: all fill first, then all stroke, as one path paints.
    const bool twoPasses = chunks.size() > 1 && path.mayHaveStroke;
    for (int pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
        QByteArray source = pieceTag;
        if (twoPasses) source = withStyleDeclaration(source, pass == 0 ? "stroke:none" : "fill:none");
        if (hidden && !wrapped) source = withStyleDeclaration(source, "display:none");
        const qsizetype marker = source.indexOf('\x01');
        const QByteArrayView before = QByteArrayView(source).first(marker);
        const QByteArrayView after = QByteArrayView(source).sliced(marker + 1);
        for (const std::vector<int>& chunk : chunks) {
            out += before;
            if (pass == 0) out += anchor;
            for (const int i : chunk) appendElements(out, p, starts[size_t(i)], starts[size_t(i) + 1]);
            out += after;
            out += endTag;
        }
    }
    if (wrapped) out += "</g>";
}

void Document::writeEdit(int edit, bool hidden, QByteArray& out) const {
    const Edit& e = m_edits[size_t(edit)];
    if (e.longPath >= 0) return writeSplit(m_long[size_t(e.longPath)], hidden, out);
    out += hidden ? withStyleDeclaration(e.tag, "display:none") : e.tag;
}

// The text [from, to) with the edits inside it.
void Document::copy(qsizetype from, qsizetype to, QByteArray& out) const {
    auto edit = std::lower_bound(m_edits.begin(), m_edits.end(), from,
                                 [](const Edit& e, qsizetype at) { return e.begin < at; });
    for (; edit != m_edits.end() && edit->begin < to; ++edit) {
        out += m_text.sliced(from, edit->begin - from);
        writeEdit(int(edit - m_edits.begin()), false, out);
        from = edit->end;
    }
    if (to > from) out += m_text.sliced(from, to - from);
}

QByteArray Document::tagOf(int element) const {
    const Element& e = m_elements[size_t(element)];
    if (e.edit >= 0 && m_edits[size_t(e.edit)].longPath < 0) return m_edits[size_t(e.edit)].tag;
    return m_text.sliced(e.begin, e.tagEnd - e.begin).toByteArray();
}

// A definition outside its own document: what Qt SVG would draw of it where
// it stands is hidden (a use still draws its target).
void Document::writeHidden(int element, QByteArray& out) const {
    const Element& e = m_elements[size_t(element)];
    if (e.edit >= 0 && m_edits[size_t(e.edit)].longPath >= 0) return writeEdit(e.edit, true, out);
    if (e.kind == Kind::Defs || e.kind == Kind::Style || e.kind == Kind::StyleSheet)
        return copy(e.begin, e.end, out);
    if (isNode(e.kind)) {
        out += withStyleDeclaration(tagOf(element), "display:none");
        copy(e.tagEnd, e.end, out);
        return;
    }
    out += m_text.sliced(e.begin, e.tagEnd - e.begin);
    qsizetype at = e.tagEnd;
    for (int c = e.firstChild; c >= 0; c = m_elements[size_t(c)].nextSibling) {
        const Element& child = m_elements[size_t(c)];
        out += m_text.sliced(at, child.begin - at);
        writeHidden(c, out);
        at = child.end;
    }
    out += m_text.sliced(at, e.end - at);
}

// An element before the document's part, where sibling rules may look for
// it: its tag alone (a path's without its data), drawn nothing, showing
// what it showed.
void Document::writeStandIn(int element, QByteArray& out) const {
    const Element& e = m_elements[size_t(element)];
    QByteArray tag = withStyleDeclaration(withAttributeValue(tagOf(element), "d", "M0 0"), "display:none");
    if (e.showsAround) tag = withStyleDeclaration(tag, "visibility:visible");
    out += tag;
    if (e.end != e.tagEnd) out += m_text.sliced(e.endTagBegin, e.end - e.endTagBegin);
}

void Document::writeElement(int element, QByteArray& out) const {
    const Element& e = m_elements[size_t(element)];
    const Range& r = m_range;
    if (e.end <= r.from || e.begin >= r.to) {
        // Another document's: only its definitions.
        if (e.definition) {
            const bool drawnInPlace = e.useTarget || e.kind == Kind::Referenced;
            if (drawnInPlace)
                writeHidden(element, out);
            else
                copy(e.begin, e.end, out);
        } else if (e.hasDefinition) {
            out += m_text.sliced(e.begin, e.tagEnd - e.begin);
            for (int c = e.firstChild; c >= 0; c = m_elements[size_t(c)].nextSibling) writeElement(c, out);
            out += m_text.sliced(e.endTagBegin, e.end - e.endTagBegin);
        } else if (e.showsAround) {
            // What it showed stays shown for what follows; it draws nothing
            // and is no switch's choice.
            out += "<g visibility=\"visible\" display=\"none\"/>";
        }
        return;
    }
    if (r.from <= e.begin && e.end <= r.to) return copy(e.begin, e.end, out);
    // Open across a cut.
    out += m_text.sliced(e.begin, e.tagEnd - e.begin);
    qsizetype at = e.tagEnd;
    auto text = [&](qsizetype to) {
        if (at >= r.from && to <= r.to) out += m_text.sliced(at, to - at);
    };
    const bool standIns = m_rules.hasSiblingRules() && e.kind != Kind::Switch;
    for (int c = e.firstChild; c >= 0; c = m_elements[size_t(c)].nextSibling) {
        const Element& child = m_elements[size_t(c)];
        text(child.begin);
        if (r.index < int(m_cuts.size()) && m_long[size_t(m_cuts[size_t(r.index)])].element == c) {
            // Where the painter draws: the path's own transform around an
            // empty element the drawing finds by its id.
            const LongPath& path = m_long[size_t(m_cuts[size_t(r.index)])];
            out += "<g display=\"inline\" visibility=\"visible\" transform=\"" +
                   (path.transform.isEmpty() ? QByteArray("matrix(1,0,0,1,0,0)") : escaped(path.transform)) +
                   "\"><g id=\"plumet-long-group-" + QByteArray::number(r.index) + "\"/></g>";
        } else if (r.index > 0 && m_long[size_t(m_cuts[size_t(r.index) - 1])].element == c &&
                   m_long[size_t(m_cuts[size_t(r.index) - 1])].inSwitch) {
            // The switch's drawn child stays the one drawn.
            out += "<g display=\"inline\" visibility=\"visible\"/>";
        }
        if (standIns && child.end <= r.from && child.qtNode && !child.definition && !child.hasDefinition)
            writeStandIn(c, out);
        else
            writeElement(c, out);
        at = child.end;
    }
    text(e.endTagBegin);
    out += m_text.sliced(e.endTagBegin, e.end - e.endTagBegin);
}

Prepared Document::prepare() {
    decide();
    if (m_edits.empty() && m_cuts.empty()) return {};
    Prepared out;
    out.changed = true;
    const Element& root = m_elements.front();
    for (int k = 0; k <= int(m_cuts.size()); ++k) {
        if (m_cancel.isCancelled()) return {};
        m_range.index = k;
        m_range.from = k == 0 ? -1 : m_elements[size_t(m_long[size_t(m_cuts[size_t(k) - 1])].element)].end;
        m_range.to = k == int(m_cuts.size())
                         ? m_text.size() + 1
                         : m_elements[size_t(m_long[size_t(m_cuts[size_t(k)])].element)].begin;
        QByteArray document;
        document.reserve(std::min<qsizetype>(m_range.to, m_text.size()) -
                         std::max<qsizetype>(m_range.from, 0) + 1024);
        document += m_text.first(root.begin);
        writeElement(0, document);
        out.documents.append(std::move(document));
    }
    for (size_t k = 0; k < m_cuts.size(); ++k) {
        LongPath& path = m_long[size_t(m_cuts[k])];
        LongGroup group;
        group.path = std::move(path.path);
        group.path.setFillRule(path.paint->fillRule);
        group.brush = path.paint->brush;
        group.pen = path.paint->pen;
        group.opacity = path.paint->opacity;
        group.fillOpacity = path.paint->fillOpacity;
        group.strokeOpacity = path.paint->strokeOpacity;
        group.placeholderID = QStringLiteral("plumet-long-group-%1").arg(k);
        out.groups.append(std::move(group));
    }
    return out;
}

// Whether a path of the document may be longer than Qt SVG reads, from its
// bytes alone: such path data is a long run without its quote, which read
// as path data already makes too many elements. Runs with references (or
// entities declared) are read by the XML reader instead.
bool mayHaveLongPath(QByteArrayView text, const CancelToken& cancel) {
    if (text.contains("<!ENTITY")) return true;
    auto longRun = [&](QByteArrayView run) {
        if (run.size() < SVGPathReader::kShortestCutData) return false;
        // Path data begins with a command after its spaces; markup, text and
        // other values are passed over at their first character, so that a
        // reference or a letter beyond ASCII elsewhere costs no further look.
        const auto first = std::find_if(run.begin(), run.end(),
                                        [](char c) { return c != ' ' && !(c >= '\t' && c <= '\r'); });
        if (first == run.end()) return false;
        if (uchar(*first) < 0x80 && *first != '&' && !QByteArrayView("MmZzLlHhVvCcSsQqTtAa").contains(*first))
            return false;
        if (run.contains('&')) return true;
        const bool ascii = std::all_of(run.begin(), run.end(), [](char c) { return uchar(c) < 0x80; });
        return ascii ? SVGPathReader::mayBeCutByQt(QLatin1StringView(run))
                     : SVGPathReader::mayBeCutByQt(QString::fromUtf8(run));
    };
    for (const char quote : {'"', '\''}) {
        qsizetype from = 0;
        while (from <= text.size()) {
            if (cancel.isCancelled()) return false;
            qsizetype to = text.indexOf(quote, from);
            if (to < 0) to = text.size();
            if (longRun(text.sliced(from, to - from))) return true;
            from = to + 1;
        }
    }
    return false;
}

// The document as UTF-8 text: a document in another encoding is decoded
// and loses its declaration.
std::optional<QByteArray> utf8Text(const QByteArray& svg) {
    const auto bom = QStringConverter::encodingForData(svg);
    // The declaration, from the first bytes alone (a reader decodes all it is given).
    QXmlStreamReader probe(svg.left(1024));
    probe.readNext();
    const QString declared = probe.documentEncoding().toString();
    const bool utf8 = (!bom || *bom == QStringConverter::Utf8) &&
                      (declared.isEmpty() || declared.compare(u"utf-8", Qt::CaseInsensitive) == 0 ||
                       declared.compare(u"utf8", Qt::CaseInsensitive) == 0);
    if (utf8) return svg;
    QStringDecoder decoder = bom ? QStringDecoder(*bom) : QStringDecoder(declared.toUtf8().constData());
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder(svg);
    if (decoder.hasError()) return std::nullopt;
    if (text.startsWith(u"<?xml")) text.remove(0, text.indexOf(u"?>") + 2);
    return text.toUtf8();
}

}  // namespace

QList<Subpath> readPathData(QByteArrayView data) {
    const QPainterPath path = SVGPathReader::read(QString::fromUtf8(data));
    QList<Subpath> out;
    const std::vector<int> starts = subpathStarts(path);
    for (size_t s = 0; s + 1 < starts.size(); ++s) {
        Subpath subpath;
        SVGPathReader::appendElements(subpath.path, path, starts[s], starts[s + 1]);
        subpath.closed = subpath.path.elementCount() > 1 &&
                         subpath.path.elementAt(0) == QPointF(subpath.path.currentPosition());
        out.append(subpath);
    }
    return out;
}

qsizetype elementCount(const Subpath& subpath) {
    return subpath.path.elementCount() + (subpath.closed ? 1 : 0);
}

Prepared prepare(const QByteArray& svg, const CancelToken& cancel) {
    Prepared unchanged{{svg}, {}, false};
    const std::optional<QByteArray> text = utf8Text(svg);
    if (!text) return unchanged;
    if (!mayHaveLongPath(*text, cancel)) return cancel.isCancelled() ? Prepared{} : unchanged;
    Document document(*text, cancel);
    if (!document.read()) return cancel.isCancelled() ? Prepared{} : unchanged;
    Prepared prepared = document.prepare();
    if (cancel.isCancelled()) return {};
    return prepared.changed ? prepared : unchanged;
}

}  // namespace SVGForQt
