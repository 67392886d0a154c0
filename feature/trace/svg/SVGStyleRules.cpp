#include "trace/svg/SVGStyleRules.h"

#include <QHash>
#include <map>

namespace styleSheets {
namespace {

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() > 0x7f;
}

enum class Relation { None, Ancestor, Parent, Sibling };

enum class Match { Exists, Equal, Includes, DashMatch, BeginsWith, EndsWith, Contains };

struct AttributeTest {
    QString name;
    Match match = Match::Exists;
    QString value;
};

// One compound part of a selector ("path.st0#p:hover").
struct Compound {
    QString type;  // empty: any
    QStringList ids;
    std::vector<AttributeTest> attributes;  // classes too
    int pseudoClasses = 0;
    bool pseudoClassBlocks = false;  // one that keeps the rule from applying
    bool pseudoElement = false;
    Relation relationToNext = Relation::None;
};

struct Selector {
    std::vector<Compound> parts;
    int specificity() const {
        int value = 0;
        for (const Compound& c : parts) {
            if (!c.type.isEmpty()) value += 1;
            value += (c.pseudoClasses + int(c.attributes.size())) * 0x10;
            value += int(c.ids.size()) * 0x100;
        }
        return value;
    }
};

struct Rule {
    Selector selector;
    int order = 0;  // of its rule in its sheet
    QList<SVGStyleRules::Declaration> declarations;
};

struct Sheet {
    std::vector<Rule> rules;
};

// Text without comments.
QString withoutComments(QStringView css) {
    QString out;
    out.reserve(css.size());
    for (qsizetype i = 0; i < css.size(); ++i) {
        if (css[i] == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            if (end < 0) break;
            i = end + 1;
            out += u' ';
            continue;
        }
        out += css[i];
    }
    return out;
}

// Where the block opened at `open` ends: past its "}" (or the text's end).
qsizetype blockEnd(QStringView text, qsizetype open) {
    int depth = 0;
    QChar quote;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

class SelectorParser {
public:
    explicit SelectorParser(QStringView text) : m_text(text.trimmed()) {}

    // False when it cannot read the selector as Qt does.
    bool parse(Selector& out) {
        skipSpaces();
        while (m_i < m_text.size()) {
            Compound compound;
            if (!parseCompound(compound)) return false;
            const bool spaced = skipSpaces();
            if (m_i >= m_text.size()) {
                out.parts.push_back(std::move(compound));
                break;
            }
            const QChar c = m_text[m_i];
            if (c == u'>' || c == u'+' || c == u'~') {
                compound.relationToNext = c == u'>' ? Relation::Parent : Relation::Sibling;
                ++m_i;
                skipSpaces();
            } else if (spaced) {
                compound.relationToNext = Relation::Ancestor;
            } else {
                return false;
            }
            out.parts.push_back(std::move(compound));
        }
        return !out.parts.empty() && out.parts.back().relationToNext == Relation::None;
    }

private:
    bool skipSpaces() {
        const qsizetype from = m_i;
        while (m_i < m_text.size() && m_text[m_i].isSpace()) ++m_i;
        return m_i > from;
    }
    QString name() {
        const qsizetype from = m_i;
        while (m_i < m_text.size() && isNameChar(m_text[m_i])) ++m_i;
        return m_text.sliced(from, m_i - from).toString();
    }
    bool parseCompound(Compound& c) {
        bool any = false;
        if (m_i < m_text.size() && m_text[m_i] == u'*') {
            ++m_i;
            any = true;
        } else if (m_i < m_text.size() && isNameChar(m_text[m_i])) {
            c.type = name();
            any = true;
        }
        while (m_i < m_text.size()) {
            const QChar ch = m_text[m_i];
            if (ch == u'#') {
                ++m_i;
                const QString id = name();
                if (id.isEmpty()) return false;
                c.ids.append(id);
            } else if (ch == u'.') {
                ++m_i;
                const QString cls = name();
                if (cls.isEmpty()) return false;
                c.attributes.push_back({QStringLiteral("class"), Match::Includes, cls});
            } else if (ch == u'[') {
                const qsizetype close = m_text.indexOf(u']', m_i);
                if (close < 0 || !parseAttribute(m_text.sliced(m_i + 1, close - m_i - 1), c)) return false;
                m_i = close + 1;
            } else if (ch == u':') {
                ++m_i;
                if (m_i < m_text.size() && m_text[m_i] == u':') {
                    ++m_i;
                    c.pseudoElement = true;
                }
                const QString pseudo = name();
                if (pseudo.isEmpty()) return false;
                if (m_i < m_text.size() && m_text[m_i] == u'(') {
                    const qsizetype close = m_text.indexOf(u')', m_i);
                    if (close < 0) return false;
                    m_i = close + 1;
                }
                if (!c.pseudoElement) {
                    ++c.pseudoClasses;
                    if (pseudo.compare(u"enabled", Qt::CaseInsensitive) != 0) c.pseudoClassBlocks = true;
                }
            } else {
                break;
            }
            any = true;
        }
        return any;
    }
    static bool parseAttribute(QStringView text, Compound& c) {
        static const std::pair<const char16_t*, Match> kOperators[] = {
            {u"~=", Match::Includes}, {u"|=", Match::DashMatch}, {u"^=", Match::BeginsWith},
            {u"$=", Match::EndsWith}, {u"*=", Match::Contains},  {u"=", Match::Equal}};
        AttributeTest test;
        for (const auto& [op, match] : kOperators) {
            const qsizetype at = text.indexOf(QStringView(op));
            if (at < 0) continue;
            test.name = text.first(at).trimmed().toString();
            QStringView value = text.sliced(at + QStringView(op).size()).trimmed();
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.sliced(1, value.size() - 2);
            test.value = value.toString();
            test.match = match;
            break;
        }
        if (test.name.isEmpty()) test.name = text.trimmed().toString();
        if (test.name.isEmpty()) return false;
        c.attributes.push_back(std::move(test));
        return true;
    }

    QStringView m_text;
    qsizetype m_i = 0;
};

}  // namespace
}  // namespace styleSheets

struct SVGStyleRules::Rules {
    std::vector<styleSheets::Sheet> sheets;
    bool unsure = false;
};

SVGStyleRules::SVGStyleRules() : m_rules(std::make_unique<Rules>()) {}
SVGStyleRules::~SVGStyleRules() = default;
SVGStyleRules::SVGStyleRules(SVGStyleRules&&) noexcept = default;
SVGStyleRules& SVGStyleRules::operator=(SVGStyleRules&&) noexcept = default;

bool SVGStyleRules::isEmpty() const {
    for (const styleSheets::Sheet& sheet : m_rules->sheets)
        if (!sheet.rules.empty()) return false;
    return true;
}

bool SVGStyleRules::unsure() const {
    return m_rules->unsure;
}

QList<SVGStyleRules::Declaration> SVGStyleRules::parseDeclarations(QStringView text) {
    QList<Declaration> out;
    qsizetype from = 0;
    int depth = 0;
    QChar quote;
    auto take = [&](qsizetype end) {
        const QStringView part = text.sliced(from, end - from);
        const qsizetype colon = part.indexOf(u':');
        if (colon > 0) {
            const QString name = part.first(colon).trimmed().toString();
            QStringView value = part.sliced(colon + 1).trimmed();
            if (value.endsWith(u"!important", Qt::CaseInsensitive)) value = value.chopped(10).trimmed();
            if (!name.isEmpty()) out.append({name, value.toString()});
        }
        from = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            depth = std::max(0, depth - 1);
        } else if (c == u';' && depth == 0) {
            take(i);
        }
    }
    if (from < text.size()) take(text.size());
    return out;
}

void SVGStyleRules::addSheet(QStringView css) {
    using namespace styleSheets;
    const QString text = withoutComments(css);
    const QStringView view(text);
    Sheet sheet;
    int order = 0;
    qsizetype i = 0;
    while (i < view.size()) {
        while (i < view.size() && view[i].isSpace()) ++i;
        if (i >= view.size()) break;
        if (view.sliced(i).startsWith(u"<!--")) {
            i += 4;
            continue;
        }
        if (view.sliced(i).startsWith(u"-->")) {
            i += 3;
            continue;
        }
        const qsizetype open = view.indexOf(u'{', i);
        if (view[i] == u'@') {
            // At-rules: media rules apply to no medium Qt SVG names, the
            // others to nothing drawn.
            const qsizetype semicolon = view.indexOf(u';', i);
            if (semicolon >= 0 && (open < 0 || semicolon < open))
                i = semicolon + 1;
            else
                i = open < 0 ? view.size() : blockEnd(view, open);
            continue;
        }
        if (open < 0) {
            m_rules->unsure = true;
            break;
        }
        const qsizetype end = blockEnd(view, open);
        const QStringView selectors = view.sliced(i, open - i);
        const QStringView body = view.sliced(open + 1, std::max<qsizetype>(0, end - open - 2));
        const QList<Declaration> declarations = parseDeclarations(body);
        for (QStringView part : selectors.tokenize(u',')) {
            Selector selector;
            if (!SelectorParser(part).parse(selector)) {
                m_rules->unsure = true;
                continue;
            }
            for (const Compound& c : selector.parts)
                if (c.relationToNext == Relation::Sibling) m_rules->unsure = true;
            sheet.rules.push_back({std::move(selector), order, declarations});
        }
        ++order;
        i = end;
    }
    m_rules->sheets.push_back(std::move(sheet));
}

namespace styleSheets {
namespace {

QStringView attributeOf(const SVGStyleRules::Node& node, const QString& name) {
    if ((name == u"id" || name == u"xml:id") && !node.id.isEmpty()) return node.id;
    if (name == u"class" && !node.classes.isEmpty()) return node.classes;
    return {};
}

bool compoundMatches(const Compound& c, const SVGStyleRules::Node& node, bool last) {
    // A last part without an id is found through a case-sensitive index of
    // type names.
    if (!c.type.isEmpty() && !(last && c.ids.isEmpty() ? node.type == c.type
                                                       : node.type.compare(c.type, Qt::CaseInsensitive) == 0))
        return false;
    if (!c.ids.isEmpty() && (c.ids.size() != 1 || c.ids.front() != node.id)) return false;
    for (const AttributeTest& a : c.attributes) {
        const QStringView value = attributeOf(node, a.name);
        if (value.isNull()) return false;
        switch (a.match) {
            case Match::Exists:
                break;
            case Match::Equal:
                if (value != a.value) return false;
                break;
            case Match::Includes: {
                bool found = false;
                for (QStringView token : value.tokenize(u' '))
                    if (token == a.value) found = true;
                if (!found) return false;
                break;
            }
            case Match::DashMatch:
                if (value != a.value && !value.startsWith(a.value + u'-')) return false;
                break;
            case Match::BeginsWith:
                if (!value.startsWith(a.value)) return false;
                break;
            case Match::EndsWith:
                if (!value.endsWith(a.value)) return false;
                break;
            case Match::Contains:
                if (!value.contains(a.value)) return false;
                break;
        }
    }
    return true;
}

// Right to left, moving up from a part that does not match while the part
// allows any ancestor, as Qt's selector matching does.
bool selectorMatches(const Selector& selector, const SVGStyleRules::Node& start) {
    const auto& parts = selector.parts;
    const int last = int(parts.size()) - 1;
    if (last == 0) return compoundMatches(parts[0], start, true);
    int i = last;
    const SVGStyleRules::Node* node = &start;
    bool match = true;
    const Compound* part = &parts[size_t(i)];
    do {
        match = compoundMatches(*part, *node, i == last);
        if (!match) {
            if (i == last) break;
            if (part->relationToNext == Relation::Parent || part->relationToNext == Relation::Sibling) break;
        }
        if (match || part->relationToNext != Relation::Ancestor) --i;
        if (i < 0) break;
        part = &parts[size_t(i)];
        if (part->relationToNext == Relation::Sibling) return false;
        node = node->parent;
        if (!node) {
            match = false;
            break;
        }
    } while (i >= 0 && (match || part->relationToNext == Relation::Ancestor));
    return match;
}

}  // namespace
}  // namespace styleSheets

int SVGStyleRules::sheetCount() const {
    return int(m_rules->sheets.size());
}

QList<SVGStyleRules::Declaration> SVGStyleRules::declarations(const Node& node, int sheets) const {
    using namespace styleSheets;
    // By weight; of equal weights, the earlier sheet's.
    std::map<unsigned, const Rule*> weighted;
    for (int s = std::min(sheets, sheetCount()) - 1; s >= 0; --s)
        for (const Rule& rule : m_rules->sheets[size_t(s)].rules)
            if (selectorMatches(rule.selector, node))
                weighted[unsigned(rule.order) + unsigned(rule.selector.specificity()) * 0x100] = &rule;
    QList<Declaration> out;
    for (const auto& [weight, rule] : weighted) {
        const Compound& last = rule->selector.parts.back();
        if (last.pseudoElement || last.pseudoClassBlocks) continue;
        out += rule->declarations;
    }
    return out;
}
