/*
 * Turns style sheet text into rules and gives back the declarations that apply to a node, lightest
 * first, so that a later entry overrides an earlier one. A sheet is scanned into tokens, and one
 * parser object walks them with a single cursor, building selectors made of compound parts and
 * each rule's declarations. The rules read before a failure are kept, and a flag on the sheet
 * records the failure, because it changes both how rules are looked up and how they are weighed.
 * Matching walks from the node through its parents and earlier siblings. Inline style text takes a
 * separate, more lenient path over the same tokens and leaves the stored sheets alone.
 */
#include "trace/svg/SVGStyleRules.h"

#include <QColor>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <optional>

#include "trace/svg/SVGStyleTokens.h"

namespace styleSheets {
namespace {

using SVGStyleTokens::Token;
using SVGStyleTokens::Type;

// Identifiers QtGui's CSS parser knows as values: it gives them back in
// these spellings, whatever case they were written in.
constexpr QStringView kKnownValues =
    u"active alternate-base always auto base bold bottom bright-text button button-text center "
    u"circle dark dashed decimal disabled disc dot-dash dot-dot-dash dotted double groove "
    u"highlight highlighted-text inset italic large left light line-through link link-visited "
    u"lower-alpha lower-roman lowercase medium mid middle midlight native none normal nowrap "
    u"oblique off on outset overline pre pre-wrap ridge right selected shadow small small-caps "
    u"solid square sub super text top transparent underline upper-alpha upper-roman uppercase "
    u"wave window window-text x-large xx-large";

// Pseudo-classes it knows; a rule for a node applies only with none but
// "enabled" among those not negated (and no pseudo-class it does not know).
constexpr QStringView kKnownPseudoClasses =
    u"active adjoins-item alternate bottom checked closable closed default disabled edit-focus "
    u"editable enabled exclusive first flat floatable focus has-children has-siblings horizontal "
    u"hover indeterminate last left maximized middle minimized movable next-selected no-frame "
    u"non-exclusive off on only-one open pressed previous-selected read-only right selected top "
    u"unchecked vertical window";

// The listed spelling of `name`, whatever its case; null when not listed.
QStringView listed(QStringView list, QStringView name) {
    // The result is a view into `list`, not into `name`, so it stays valid after a temporary
    // passed as `name` is gone, as in parsePseudo. Words in the list are parted by exactly one
    // space: a doubled space would add an empty entry, which an empty name would match.
    for (QStringView known : list.tokenize(u' '))
        if (name.compare(known, Qt::CaseInsensitive) == 0) return known;
    return {};
}

// How a compound part is tied to the part on its right. It is stored on the left one: in "g >
// path" the part for "g" holds Parent and the part for "path" holds None.
enum class Relation { None, Ancestor, Parent, DirectSibling, IndirectSibling };

// parseAttribute picks these from the operator it reads and leaves Exists when there is none;
// compoundMatches holds the test for each.
enum class Match { Exists, Equal, Includes, DashMatch, BeginsWith, EndsWith, Contains };

// `value` has its quotes removed already and stays empty for Exists.
struct AttributeTest {
    QString name;
    Match match = Match::Exists;
    QString value;
};

// The name itself is not kept, since applies() needs only these three answers. The function form,
// ":name(arg)", leaves `known` false.
struct Pseudo {
    bool known = false;
    bool enabled = false;  // the one pseudo-class true of every node
    bool negated = false;
};

// One compound part of a selector ("path.st0#p:enabled").
struct Compound {
    QString type;  // empty: any
    // Stored without the "#". More than one id in a part, as in "#a#b", makes compoundMatches
    // refuse every node.
    QStringList ids;
    std::vector<AttributeTest> attributes;  // classes too
    std::vector<Pseudo> pseudos;
    Relation relationToNext = Relation::None;
};

// Parts stand in the order written, so the last one describes the node itself. parseSelector
// leaves at least one part whenever it succeeds, which applies() and the lookup rely on when they
// call back().
struct Selector {
    std::vector<Compound> parts;
    // Works like digits in base 16: a type counts 1, a class, attribute or pseudo-class 0x10, an
    // id 0x100, summed over the parts. "path.st0#p:enabled" gives 1 + 2 * 0x10 + 0x100 = 0x121.
    // Nothing stops a carry, so sixteen classes weigh as much as one id, and "*" adds nothing.
    int specificity() const {
        int value = 0;
        for (const Compound& c : parts) {
            if (!c.type.isEmpty()) value += 1;
            value += int(c.pseudos.size() + c.attributes.size()) * 0x10;
            value += int(c.ids.size()) * 0x100;
        }
        return value;
    }
    // Whether its declarations apply to a node it matches: a first pseudo-
    // class Qt does not know makes it a pseudo-element's rule; otherwise
    // those not negated must come to "enabled" alone.
    bool applies() const {
        // Only the last part is asked; pseudo-classes on earlier parts add to the specificity but
        // do not stop the rule. ":enabled" and ":enabled:!hover" apply, while ":!hover" alone does
        // not, because nothing sets `enabled`.
        const std::vector<Pseudo>& pseudos = parts.back().pseudos;
        if (pseudos.empty()) return true;
        bool enabled = false;
        for (const Pseudo& p : pseudos) {
            if (!p.known || (!p.negated && !p.enabled)) return false;
            enabled = enabled || !p.negated;
        }
        return enabled;
    }
};

// Each selector leads to the same declarations, so a rule with two matching selectors is found
// twice, once with each selector's weight.
struct Rule {
    std::vector<Selector> selectors;
    QList<SVGStyleRules::Declaration> declarations;
};

struct Sheet {
    std::vector<Rule> rules;
    // Read to its end: its rules are found through Qt's indexes, in order.
    bool whole = true;
};

// One value of a declaration, as the parser keeps it.
struct Value {
    // attributeValue looks at the kind of a declaration's first value only, and there only Uri,
    // Function and KnownIdentifier make a difference. A default Value is an Operator with empty
    // text; parseExpression uses it for "/" and ",".
    enum Kind {
        Operator,
        Number,
        Percentage,
        Length,
        String,
        Identifier,
        KnownIdentifier,
        Color,
        Uri,
        Function
    };
    Kind kind = Operator;
    QVariant variant;
    QString text() const { return variant.toString(); }
};

// Reads a sheet as QtGui's CSS parser does, step for step where a step can
// fail, so that it fails where Qt's does.
class Parser {
public:
    // Keeps references to the scanned text and its tokens, so `text` must outlive the parser; a
    // temporary would leave both dangling.
    explicit Parser(const SVGStyleTokens::Text& text) : m_text(text), m_tokens(text.tokens) {}

    // The rules before any failure, and whether there was none.
    bool parseSheet(std::vector<Rule>& rules) {
        // Tried before any layout is skipped, so a charset rule counts only as the very first
        // token. Anywhere later it is skipped like an unknown at-rule.
        if (testAtKeyword(u"charset")) {
            skipLayout();
            if (!next(Type::String) || !next(Type::Semicolon)) return false;
        }
        skipLayout();
        while (testAtKeyword(u"import")) {
            if (!parseImport()) return false;
            skipLayout();
        }
        // Rules are pushed as soon as they are complete, so a false return leaves the earlier ones
        // in `rules`. The body also runs once for an empty sheet, where no branch is taken and the
        // result is true.
        do {
            if (testAtKeyword(u"media")) {
                if (!parseMedia()) return false;  // no medium Qt SVG names
            } else if (testAtKeyword(u"page")) {
                if (!parsePage()) return false;
            } else if (testSimpleSelector()) {
                Rule rule;
                if (!parseRuleset(rule)) return false;
                rules.push_back(std::move(rule));
            } else if (test(Type::AtKeyword)) {
                // Skips to the "}" that closes the rule's block. An at-rule ended by ";" has no
                // block of its own, so the skip runs on and takes the next rule with it. An import
                // that follows the first rule comes here too.
                if (!until(Type::RBrace)) return false;
            } else if (hasNext()) {
                return false;
            }
            skipLayout();
        } while (hasNext());
        return true;
    }

private:
    bool hasNext() const { return m_i < qsizetype(m_tokens.size()); }
    // Does not check for the end: ask hasNext() first.
    Type nextType() { return m_tokens[size_t(m_i++)].type; }
    // Takes the next token, whatever it is: whether it was of the type.
    bool next(Type type) { return hasNext() && nextType() == type; }
    // Unlike next(), leaves the cursor where it was when the type differs, so tests can be chained
    // with || and take one token at most.
    bool test(Type type) {
        if (!hasNext() || m_tokens[size_t(m_i)].type != type) return false;
        ++m_i;
        return true;
    }
    void prev() { --m_i; }
    // The token last taken, so at least one must have been. lookup() and lexem() read through it,
    // which is why they have to be called before skipSpace(): after a skip the last token may be a
    // space.
    const Token& symbol() const { return m_tokens[size_t(m_i - 1)]; }
    Type lookup() const { return symbol().type; }
    QString lexem() const { return m_text.lexem(symbol()); }
    void skipSpace() {
        while (test(Type::Space)) {
        }
    }
    void skipLayout() {
        while (test(Type::Space) || test(Type::CDO) || test(Type::CDC)) {
        }
    }
    // Compares only the end of the lexem, which lets the "@" and anything else before the name
    // pass. When the name differs the token is put back for the next test.
    bool testAtKeyword(QStringView name) {
        if (!test(Type::AtKeyword)) return false;
        if (!lexem().endsWith(name, Qt::CaseInsensitive)) {
            prev();
            return false;
        }
        return true;
    }
    // Takes the token it finds. parseSimpleSelector expects that, and looks back at it to tell a
    // type from a qualifier.
    bool testSimpleSelector() {
        return test(Type::Ident) || test(Type::Star) || test(Type::Hash) || test(Type::Dot) ||
               test(Type::LBracket) || test(Type::Colon);
    }
    bool testTerm() {
        return test(Type::Plus) || test(Type::Minus) || test(Type::Number) || test(Type::Percentage) ||
               test(Type::Length) || test(Type::String) || test(Type::Ident) || test(Type::Hash) ||
               test(Type::Function);
    }

    // Past the target at the depth it starts at (a brace, bracket or
    // parenthesis just read counts as open); false where a block closes
    // first or the tokens end (or reach `limit`).
    bool until(Type target, qsizetype limit = std::numeric_limits<qsizetype>::max()) {
        int braces = 0, brackets = 0, parens = 0;
        // Counts the opener just read, so that its own closer brings the depth back to zero. After
        // "url(" the depth of parentheses starts at 1, and the matching ")" makes it 0, where the
        // target counts.
        if (m_i > 0) {
            switch (symbol().type) {
                case Type::LBrace:
                    ++braces;
                    break;
                case Type::LBracket:
                    ++brackets;
                    break;
                case Type::Function:
                case Type::LParen:
                    ++parens;
                    break;
                default:
                    break;
            }
        }
        while (hasNext() && m_i < limit) {
            const Type type = nextType();
            switch (type) {
                case Type::LBrace:
                    ++braces;
                    break;
                case Type::RBrace:
                    --braces;
                    break;
                case Type::LBracket:
                    ++brackets;
                    break;
                case Type::RBracket:
                    --brackets;
                    break;
                case Type::Function:
                case Type::LParen:
                    ++parens;
                    break;
                case Type::RParen:
                    --parens;
                    break;
                default:
                    break;
            }
            // The target is tested before the check for a negative depth, so a "}" that is itself
            // the target is accepted even when the search began at depth 0. Any other closer that
            // goes below the start is put back, and the caller finds it as the next token.
            if (type == target && braces <= 0 && brackets <= 0 && parens <= 0) return true;
            if (braces < 0 || brackets < 0 || parens < 0) {
                prev();
                break;
            }
        }
        return false;
    }

    // Checks the syntax and stores nothing: the imported sheet is not loaded. The media names
    // after the address are optional, but a comma needs one after it.
    bool parseImport() {
        skipSpace();
        if (!test(Type::String) && !testUri()) return false;
        skipSpace();
        if (test(Type::Ident)) {
            skipSpace();
            while (test(Type::Comma)) {
                skipSpace();
                if (!test(Type::Ident)) return false;
                skipSpace();
            }
        }
        if (!next(Type::Semicolon)) return false;
        skipSpace();
        return true;
    }
    // Accepts "url" in any case, where parseTerm wants it in lower case. Any other function is
    // handed back whole by restoring the cursor.
    bool testUri() {
        const qsizetype rewind = m_i;
        if (!test(Type::Function)) return false;
        QString name, args;
        if (!parseFunction(name, args) || name.compare(u"url", Qt::CaseInsensitive) != 0) {
            m_i = rewind;
            return false;
        }
        return true;
    }
    // The rules inside are parsed and dropped. They still have to be parsed, because a failure in
    // one of them ends the whole sheet.
    bool parseMedia() {
        do {
            skipSpace();
            if (!test(Type::Ident)) return false;
            skipSpace();
        } while (test(Type::Comma));
        if (!next(Type::LBrace)) return false;
        skipSpace();
        while (testSimpleSelector()) {
            Rule rule;
            if (!parseRuleset(rule)) return false;
        }
        if (!next(Type::RBrace)) return false;
        skipSpace();
        return true;
    }
    // Its declarations are dropped as well. There is no recovery here as there is in parseRuleset:
    // one bad declaration fails the sheet.
    bool parsePage() {
        skipSpace();
        if (test(Type::Colon) && !next(Type::Ident)) return false;
        skipSpace();
        if (!next(Type::LBrace)) return false;
        do {
            skipSpace();
            std::optional<SVGStyleRules::Declaration> declaration;
            if (!parseNextDeclaration(declaration)) return false;
        } while (test(Type::Semicolon));
        if (!next(Type::RBrace)) return false;
        skipSpace();
        return true;
    }

    // The selector's first token must have been taken already, by testSimpleSelector.
    bool parseRuleset(Rule& rule) {
        Selector selector;
        if (!parseSelector(selector)) return false;
        rule.selectors.push_back(std::move(selector));
        while (test(Type::Comma)) {
            skipSpace();
            Selector next;
            if (!testSimpleSelector() || !parseSelector(next)) return false;
            rule.selectors.push_back(std::move(next));
        }
        skipSpace();
        if (!next(Type::LBrace)) return false;
        const qsizetype declarationsStart = m_i;
        // Where the block ends, found once: every failing declaration asks.
        std::optional<std::pair<bool, qsizetype>> blockEnd;
        do {
            skipSpace();
            const qsizetype rewind = m_i;
            std::optional<SVGStyleRules::Declaration> declaration;
            if (!parseNextDeclaration(declaration)) {
                // Past the declaration's ";" when one comes before the block
                // ends (only one there counts, so the look stops there: right
                // after the "{" it looks one level out); else the block ends
                // the rule.
                if (!blockEnd) {
                    // Goes back to just after the "{" so that until() counts that brace as open
                    // and stops at its partner, whichever declaration failed.
                    m_i = declarationsStart;
                    const bool found = until(Type::RBrace);
                    blockEnd = std::pair(found, m_i);
                }
                m_i = rewind;
                // With "{ fill; stroke:red}" the search starts after a space, the ";" is at depth
                // 0 and reading goes on with stroke. With "{fill; stroke:red}" it starts right
                // after the brace, the ";" is at depth 1 and does not count, and the rule ends
                // with no declarations.
                const bool foundSemicolon = until(Type::Semicolon, blockEnd->second);
                const qsizetype semicolon = m_i;
                m_i = blockEnd->second;
                if (foundSemicolon && semicolon < m_i) {
                    declaration.reset();
                    // One token before the position after the ";", so that the loop's own test
                    // takes the ";" and starts the next declaration.
                    m_i = semicolon - 1;
                } else {
                    skipSpace();
                    // False when the block never closes, which fails the sheet and loses this
                    // rule.
                    return blockEnd->first;
                }
            }
            // Empty after a recovered failure and where no property comes, as between two
            // semicolons or before the "}".
            if (declaration) rule.declarations.append(std::move(*declaration));
        } while (test(Type::Semicolon));
        if (!next(Type::RBrace)) return false;
        skipSpace();
        return true;
    }

    bool parseSelector(Selector& selector) {
        Compound compound;
        if (!parseSimpleSelector(compound)) return false;
        while (test(Type::Plus) || test(Type::Greater) || test(Type::Tilde) || test(Type::Space)) {
            // A space may be a combinator or may just stand before one. In "g > path" the space
            // first sets Ancestor, then ">" replaces it with Parent. If the loop took a symbol
            // instead of a space, prev() returns it for the tests below.
            compound.relationToNext = Relation::None;
            if (lookup() == Type::Space) {
                compound.relationToNext = Relation::Ancestor;
                skipSpace();
            } else {
                prev();
            }
            if (test(Type::Plus))
                compound.relationToNext = Relation::DirectSibling;
            else if (test(Type::Greater))
                compound.relationToNext = Relation::Parent;
            else if (test(Type::Tilde))
                compound.relationToNext = Relation::IndirectSibling;
            skipSpace();
            // Nothing follows the combinator, but the part keeps the relation just set. A selector
            // of one such part matches no node, as selectorMatches refuses it.
            if (!testSimpleSelector()) break;
            selector.parts.push_back(std::move(compound));
            compound = Compound();
            if (!parseSimpleSelector(compound)) return false;
        }
        selector.parts.push_back(std::move(compound));
        return true;
    }
    // Its first token already taken.
    bool parseSimpleSelector(Compound& compound) {
        // After a type or "*" no qualifier is needed. Otherwise the token taken is itself the
        // start of a qualifier, so it is put back for the loop, and at least one must be read.
        int least = 0;
        if (lookup() == Type::Ident)
            compound.type = lexem();
        else if (lookup() != Type::Star) {
            prev();
            least = 1;
        }
        int count = 0;
        while (true) {
            if (test(Type::Hash)) {
                compound.ids.append(lexem().sliced(1));
            } else if (test(Type::Dot)) {
                if (!next(Type::Ident)) return false;
                // ".st0" is stored just as [class~=st0] would be, so matching and specificity need
                // no case for classes.
                compound.attributes.push_back({QStringLiteral("class"), Match::Includes, lexem()});
            } else if (test(Type::LBracket)) {
                AttributeTest attribute;
                if (!parseAttribute(attribute)) return false;
                compound.attributes.push_back(std::move(attribute));
            } else if (test(Type::Colon)) {
                Pseudo pseudo;
                if (!parsePseudo(pseudo)) return false;
                compound.pseudos.push_back(pseudo);
            } else {
                break;
            }
            ++count;
        }
        return count >= least;
    }
    bool parseAttribute(AttributeTest& attribute) {
        skipSpace();
        if (!next(Type::Ident)) return false;
        attribute.name = lexem();
        skipSpace();
        static const std::pair<Type, Match> kOperators[] = {
            {Type::Equal, Match::Equal},         {Type::Includes, Match::Includes},
            {Type::DashMatch, Match::DashMatch}, {Type::BeginsWith, Match::BeginsWith},
            {Type::EndsWith, Match::EndsWith},   {Type::Contains, Match::Contains}};
        bool matched = false;
        for (const auto& [type, match] : kOperators)
            if (test(type)) {
                attribute.match = match;
                matched = true;
                break;
            }
        if (!matched) return next(Type::RBracket);
        skipSpace();
        if (!test(Type::Ident) && !test(Type::String)) return false;
        attribute.value = lexem();
        // Must come before skipSpace(), since lookup() tells whether the value was a quoted
        // string, whose first and last characters are the quotes.
        if (lookup() == Type::String) attribute.value = attribute.value.sliced(1).chopped(1);
        skipSpace();
        return next(Type::RBracket);
    }
    bool parsePseudo(Pseudo& pseudo) {
        // A second colon is optional, so "::name" reads the same as ":name".
        test(Type::Colon);
        pseudo.negated = test(Type::Exclamation);
        if (test(Type::Ident)) {
            const QStringView known = listed(kKnownPseudoClasses, lexem());
            pseudo.known = !known.isNull();
            pseudo.enabled = known == u"enabled";
            return true;
        }
        // A function of a name: no pseudo-class Qt knows.
        if (!next(Type::Function)) return false;
        // Exactly one identifier is allowed between the parentheses. With a number there, as in
        // ":nth-child(2)", the selector fails, and the rule and the sheet fail with it.
        skipSpace();
        if (!test(Type::Ident)) return false;
        skipSpace();
        return next(Type::RParen);
    }

    // No declaration (and no failure) where no property comes.
    bool parseNextDeclaration(std::optional<SVGStyleRules::Declaration>& declaration) {
        if (!test(Type::Ident)) return true;
        // Kept in the case it was written in; declares() compares it exactly.
        const QString property = lexem();
        skipSpace();
        if (!next(Type::Colon)) return false;
        skipSpace();
        if (!testTerm()) return false;
        std::vector<Value> values;
        if (!parseExpression(values)) return false;
        // "!important" counts for nothing.
        const qsizetype rewind = m_i;
        // After "!" and some other word the cursor returns to the "!". The declaration itself has
        // succeeded, so parseRuleset does not recover: it finds neither ";" nor "}" and fails.
        if (test(Type::Exclamation)) {
            skipSpace();
            if (test(Type::Ident) && lexem().compare(u"important", Qt::CaseInsensitive) == 0)
                skipSpace();
            else
                m_i = rewind;
        }
        declaration = SVGStyleRules::Declaration{property, attributeValue(values)};
        return true;
    }
    // Its first token must have been taken by testTerm. A separator becomes an empty value of its
    // own, and no term has to follow it: "5 3" gives two values, "5, 3" three, and "5," two.
    bool parseExpression(std::vector<Value>& values) {
        Value value;
        if (!parseTerm(value)) return false;
        values.push_back(std::move(value));
        while (true) {
            if (hasNext()) {
                const Type type = nextType();
                if (type == Type::Slash || type == Type::Comma) {
                    values.push_back(Value());
                    skipSpace();
                } else {
                    prev();
                }
            }
            if (!testTerm()) return true;
            Value term;
            if (!parseTerm(term)) return false;
            values.push_back(std::move(term));
        }
    }
    // Its first token already taken.
    bool parseTerm(Value& value) {
        QString text = lexem();
        bool unary = false;
        // The sign is joined to the token right after it, so "-" and "5" become "-5". Only a
        // number, percentage or length may follow; a space, name or function after a sign fails
        // the declaration.
        if (lookup() == Type::Plus || lookup() == Type::Minus) {
            unary = true;
            if (!hasNext()) return false;
            nextType();
            text += lexem();
        }
        value.kind = Value::String;
        value.variant = text;
        switch (lookup()) {
            case Type::Number:
                // The number as a double, and back as the shortest text that
                // reads as it (nothing left of one no double holds).
                value.kind = Value::Number;
                value.variant.convert(QMetaType::fromType<double>());
                break;
            case Type::Percentage:
                value.kind = Value::Percentage;
                // The "%" is dropped and not put back later, so "50%" comes out as "50". A length
                // keeps its unit and its written form.
                value.variant = text.chopped(1);
                break;
            case Type::Length:
                value.kind = Value::Length;
                break;
            case Type::String:
                if (unary) return false;
                value.variant = text.sliced(1).chopped(1);
                break;
            case Type::Ident:
                if (unary) return false;
                value.kind = Value::Identifier;
                if (const QStringView known = listed(kKnownValues, text); !known.isNull()) {
                    value.kind = Value::KnownIdentifier;
                    value.variant = known.toString();
                }
                break;
            default: {
                if (unary) return false;
                // Puts the token back so that the tests below can take it again by type.
                prev();
                if (test(Type::Hash)) {
                    // A hash that is no colour, such as "#12", fails the declaration. A valid one
                    // is later written in QColor's own form, so "#f00" comes out as "#ff0000".
                    const QColor color = QColor::fromString(lexem());
                    if (!color.isValid()) return false;
                    skipSpace();
                    value.kind = Value::Color;
                    value.variant = color;
                } else if (test(Type::Function)) {
                    QString name, args;
                    if (!parseFunction(name, args)) return false;
                    if (name == u"url") {
                        value.kind = Value::Uri;
                        if (args.startsWith(u'\'') || args.startsWith(u'"')) {
                            args.remove(0, 1);
                            args.chop(1);
                        }
                        value.variant = args;
                    } else {
                        value.kind = Value::Function;
                        value.variant = QStringList{name, args};
                    }
                } else {
                    return false;
                }
                return true;
            }
        }
        skipSpace();
        return true;
    }
    // Its name without "(", and the lexems up to its ")" (white space at
    // their start left out).
    bool parseFunction(QString& name, QString& args) {
        name = lexem().chopped(1);
        qsizetype start = m_i;
        skipSpace();
        // Puts the cursor back right after the "(" and keeps the position past the white space in
        // `start`. until() has to see the Function token as the last one taken: from a later token
        // it would start at depth 0 and stop at the ")" of a nested function.
        std::swap(start, m_i);
        if (!until(Type::RParen)) return false;
        for (qsizetype i = start; i < m_i - 1; ++i) args += m_text.lexem(m_tokens[size_t(i)]);
        skipSpace();
        return true;
    }

    // A declaration's values as Qt SVG makes them an attribute's value.
    static QString attributeValue(const std::vector<Value>& values) {
        // `values` is never empty, as parseExpression needs a first term. Values are joined with
        // commas, and a separator is an empty value between two of them, so "5 3" becomes "5,3"
        // but "5, 3" becomes "5,,3".
        const Value& first = values.front();
        QString text;
        if (values.size() != 1) {
            for (size_t i = 0; i < values.size(); ++i) {
                if (i > 0) text += u',';
                text += values[i].text();
            }
        } else {
            text = first.text();
        }
        if (first.kind == Value::Uri) {
            // Wraps the whole joined text, not just the first value: "url(#a) red" becomes
            // "url(#a,red)".
            text = QStringLiteral("url(") + text + u')';
        } else if (first.kind == Value::Function) {
            // The variant holds a list of name and arguments. A list of two has no text of its
            // own, so for a lone function `text` is still empty here and the result is, for
            // example, "rgb(1,2,3)".
            const QStringList parts = first.variant.toStringList();
            text += parts.front() + u'(' + QStringList(parts.begin() + 1, parts.end()).join(u',') + u')';
        } else if (first.kind == Value::KnownIdentifier && first.variant.toString() == u"none") {
            // Drops whatever followed: "none 5" becomes "none".
            text = QStringLiteral("none");
        }
        return text;
    }

    const SVGStyleTokens::Text& m_text;
    const std::vector<Token>& m_tokens;
    // Index of the next token to take. Saving it and setting it back is all that a rewind needs.
    qsizetype m_i = 0;
};

}  // namespace
}  // namespace styleSheets

// `properties` and `siblingRules` gather facts over all sheets as they are added and are never
// taken back. They cover rules that may match no node, so they can rule work out but do not prove
// that a rule applies.
struct SVGStyleRules::Rules {
    std::vector<styleSheets::Sheet> sheets;
    QSet<QString> properties;
    bool siblingRules = false;
};

// These members are defined here because destroying the held object needs the full type of Rules.
// A moved-from object has lost it, and the queries below use it unchecked, so such an object may
// only be assigned to or destroyed.
SVGStyleRules::SVGStyleRules() : m_rules(std::make_unique<Rules>()) {}
SVGStyleRules::~SVGStyleRules() = default;
SVGStyleRules::SVGStyleRules(SVGStyleRules&&) noexcept = default;
SVGStyleRules& SVGStyleRules::operator=(SVGStyleRules&&) noexcept = default;

// Counts rules, not sheets: a sheet that failed before its first rule is stored, yet leaves this
// true.
bool SVGStyleRules::isEmpty() const {
    for (const styleSheets::Sheet& sheet : m_rules->sheets)
        if (!sheet.rules.empty()) return false;
    return true;
}

bool SVGStyleRules::hasSiblingRules() const {
    return m_rules->siblingRules;
}

bool SVGStyleRules::declares(QStringView property) const {
    return m_rules->properties.contains(property.toString());
}

QList<SVGStyleRules::Declaration> SVGStyleRules::parseDeclarations(QStringView style) {
    using SVGStyleTokens::Type;
    const SVGStyleTokens::Text text = SVGStyleTokens::scan(style);
    const auto& tokens = text.tokens;
    const auto count = qsizetype(tokens.size());
    QList<Declaration> out;
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < count && tokens[size_t(i)].type == Type::Space) ++i;
    };
    while (i < count) {
        skipSpace();
        if (i >= count) break;
        // Any token names a property.
        const SVGStyleTokens::Token& nameToken = tokens[size_t(i++)];
        const QString name = text.escapes ? text.lexem(nameToken) : text.of(nameToken).toString();
        skipSpace();
        // A name without a colon ends the reading for good; the declarations before it are kept. A
        // colon with nothing after it adds none.
        if (i >= count || tokens[size_t(i)].type != Type::Colon) break;
        ++i;
        skipSpace();
        if (i >= count) break;
        const qsizetype first = i;
        qsizetype last = i;  // past the value's tokens
        // The first token after the colon belongs to the value whatever it is, even a ";". So
        // "fill:;stroke:red" gives one declaration, fill with the value ";stroke:red".
        do {
            last = ++i;
        } while (i < count && tokens[size_t(i)].type != Type::Semicolon);
        const bool semicolon = i < count;
        if (semicolon) ++i;
        QString value;
        if (!text.escapes) {
            value = QStringView(text.text)
                        .sliced(tokens[size_t(first)].begin,
                                tokens[size_t(last - 1)].end - tokens[size_t(first)].begin)
                        .toString();
        } else {
            for (qsizetype k = first; k < (semicolon ? last : last - 1); ++k)
                value += text.lexem(tokens[size_t(k)]);
        }
        out.append({name, value});
        skipSpace();
    }
    return out;
}

// The text up to the end of the last token scanned, or a null string when there is none.
QString SVGStyleRules::scannedPart(QStringView style) {
    const SVGStyleTokens::Text text = SVGStyleTokens::scan(style);
    return text.tokens.empty() ? QString() : text.text.first(text.tokens.back().end);
}

void SVGStyleRules::addSheet(QStringView css) {
    using namespace styleSheets;
    const SVGStyleTokens::Text text = SVGStyleTokens::scan(css);
    Sheet sheet;
    // A sheet that fails is still added, with the rules read so far. `whole` then tells
    // declarations() to look its rules up another way.
    sheet.whole = Parser(text).parseSheet(sheet.rules);
    for (const Rule& rule : sheet.rules) {
        for (const Declaration& declaration : rule.declarations)
            m_rules->properties.insert(declaration.first);
        for (const Selector& selector : rule.selectors)
            for (const Compound& c : selector.parts)
                if (c.relationToNext == Relation::DirectSibling ||
                    c.relationToNext == Relation::IndirectSibling)
                    m_rules->siblingRules = true;
    }
    // Last, since the loops above read the sheet that is moved from here. The order of calls sets
    // the index that the `sheets` argument of declarations() counts by.
    m_rules->sheets.push_back(std::move(sheet));
}

namespace styleSheets {
namespace {

// Id and class are the only attributes known here, and an empty one counts as absent. A null
// result makes the compound fail, so a test on some other attribute, such as [fill], matches no
// node.
QStringView attributeOf(const SVGStyleRules::Node& node, const QString& name) {
    if ((name == u"id" || name == u"xml:id") && !node.id.isEmpty()) return node.id;
    if (name == u"class" && !node.classes.isEmpty()) return node.classes;
    return {};
}

// Does not look at pseudo-classes: applies() decides on those for the whole selector.
bool compoundMatches(const Compound& c, const SVGStyleRules::Node& node) {
    if (!c.attributes.empty()) {
        if (node.id.isEmpty() && node.classes.isEmpty()) return false;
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
                    // "st" matches "st" and "st-1" but not "st1".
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
    }
    if (!c.type.isEmpty() && node.type.compare(c.type, Qt::CaseInsensitive) != 0) return false;
    if (!c.ids.isEmpty() && (c.ids.size() != 1 || c.ids.front() != node.id)) return false;
    return true;
}

// Right to left, moving up (or back) from a part that does not match while
// the part allows any ancestor (or earlier sibling), as Qt's selector
// matching does. A move to a node that may be none makes `unsure` true.
bool selectorMatches(const Selector& selector, const SVGStyleRules::Node& start, bool& unsure) {
    const auto& parts = selector.parts;
    if (parts.empty()) return false;
    if (parts.front().relationToNext == Relation::None)
        return parts.size() == 1 && compoundMatches(parts.front(), start);
    // A single part with a combinator after it has nothing to its right to relate to, so it
    // matches nothing.
    if (parts.size() <= 1) return false;
    const auto anyAbove = [](Relation r) {
        return r == Relation::Ancestor || r == Relation::IndirectSibling;
    };
    const int last = int(parts.size()) - 1;
    int i = last;
    const SVGStyleRules::Node* node = &start;
    bool match = true;
    const Compound* part = &parts[size_t(i)];
    do {
        match = compoundMatches(*part, *node);
        // The node itself must match the last part; moving on is allowed only for the parts before
        // it. For "g path" and a path inside an "a" inside a "g", the part for "g" fails on "a",
        // stays current, and is tried again one parent up.
        if (!match && (i == last || !anyAbove(part->relationToNext))) break;
        // A part once matched is not tried again further up. "a > b c" fails when the nearest "b"
        // above "c" is not directly inside an "a", even if a farther "b" is.
        if (match || !anyAbove(part->relationToNext)) --i;
        if (i < 0) break;
        part = &parts[size_t(i)];
        if (part->relationToNext == Relation::Ancestor || part->relationToNext == Relation::Parent)
            node = node->parent;
        else if (part->relationToNext != Relation::None) {
            node = node->previous;
            if (node && node->mayBeNone) unsure = true;
        }
        if (!node) {
            match = false;
            break;
        }
    } while (i >= 0 && (match || anyAbove(part->relationToNext)));
    return match;
}

}  // namespace
}  // namespace styleSheets

// Includes sheets that failed or hold no rules, so it can be above 0 while isEmpty() is true.
int SVGStyleRules::sheetCount() const {
    return int(m_rules->sheets.size());
}

QList<SVGStyleRules::Declaration> SVGStyleRules::declarations(const Node& node, int sheets,
                                                              bool* unsure) const {
    using namespace styleSheets;
    // Qt's weights: a rule's order in its sheet (0 for all in a sheet read
    // in part) and its selector's specificity, the order spilling into the
    // specificity past 256 rules. Of equal weights the one found later
    // comes first, so the one found first wins.
    struct Found {
        // The specificity times 0x100 plus the rule's index. Rule 256 with ".a" weighs 0x100 +
        // 0x1000 = 0x1100, the same as rule 0 with "path.a", whose specificity is 0x11.
        unsigned weight;
        int sequence;
        // Points into the stored sheets, which stay unchanged during the call; the lists are
        // copied only at the end.
        const QList<Declaration>* declarations;
    };
    std::vector<Found> found;
    int sequence = 0;
    const QString lowerType = node.type.toString().toLower();
    for (int s = 0; s < std::min(sheets, sheetCount()); ++s) {
        const Sheet& sheet = m_rules->sheets[size_t(s)];
        auto add = [&](size_t r, const Selector& selector) {
            bool moved = false;
            const bool matches = selectorMatches(selector, node, moved);
            // Reported before the match is judged, so a doubtful move counts even when the
            // selector fails or its rule does not apply. The flag is only ever set, so the caller
            // must clear it first.
            if (moved && unsure) *unsure = true;
            if (!matches || !selector.applies()) return;
            const unsigned order = sheet.whole ? unsigned(r) : 0;
            found.push_back(
                {order + unsigned(selector.specificity()) * 0x100, sequence++, &sheet.rules[r].declarations});
        };
        if (!sheet.whole) {
            // With the same order for each rule, equal specificity leaves the find order to
            // decide, and the first rule wins: for ".a{fill:red} .a{fill:blue}" before a failure,
            // red comes out last.
            for (size_t r = 0; r < sheet.rules.size(); ++r)
                for (const Selector& selector : sheet.rules[r].selectors) add(r, selector);
            continue;
        }
        // A whole sheet's indexes: selectors whose last part names neither
        // id nor type first, then those by the node's id, then those by its
        // type as written lower-case (the later rules first in each).
        for (size_t r = 0; r < sheet.rules.size(); ++r)
            for (const Selector& selector : sheet.rules[r].selectors) {
                const Compound& last = selector.parts.back();
                if (last.ids.isEmpty() && last.type.isEmpty()) add(r, selector);
            }
        for (size_t r = sheet.rules.size(); r-- > 0;) {
            const auto& selectors = sheet.rules[r].selectors;
            for (auto selector = selectors.rbegin(); selector != selectors.rend(); ++selector) {
                const Compound& last = selector->parts.back();
                if (!last.ids.isEmpty() && last.ids.front() == node.id) add(r, *selector);
            }
        }
        for (size_t r = sheet.rules.size(); r-- > 0;) {
            const auto& selectors = sheet.rules[r].selectors;
            for (auto selector = selectors.rbegin(); selector != selectors.rend(); ++selector) {
                const Compound& last = selector->parts.back();
                // An exact comparison, unlike the one in compoundMatches. In a whole sheet a rule
                // for "linearGradient" is therefore not found for any node, while one for
                // "lineargradient" is; in a sheet read in part both match.
                if (last.ids.isEmpty() && !last.type.isEmpty() && last.type == lowerType) add(r, *selector);
            }
        }
    }
    // Rule indexes start again in each sheet, so rule 3 of two sheets weighs the same at equal
    // specificity, and the one from the earlier sheet is placed last. Sequence numbers are unique,
    // so no two entries tie.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.sequence > b.sequence;
    });
    QList<Declaration> out;
    // A property set by several rules appears several times, the heaviest last; nothing is merged
    // here.
    for (const Found& f : found) out += *f.declarations;
    return out;
}
