/*
 * Tokenizing runs in two passes: scan first writes a copy of the input with its hex escapes
 * replaced, then asks the Scanner for one token after another over that copy. Each token's end is
 * the start of the next, so tokens adjoin without gaps from position 0 to where scanning ends.
 * Positions refer to the copy and not to the caller's text, since an escape shortens what follows
 * it. The Scanner picks a token by its first character, trying white space, numbers and names
 * before single signs, and that order matters.
 */
#include "trace/svg/SVGStyleTokens.h"

#include <algorithm>
#include <optional>

namespace SVGStyleTokens {
namespace {

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// A backslash and up to six hex digits (a seventh is counted, and left) are
// the character they give, when it is one UTF-16 unit; any other backslash
// stays, and marks the text.
QString withEscapesReplaced(QStringView in, bool& escapes) {
    // On this shortcut escapes keeps the value it came with.
    if (!in.contains(u'\\')) return in.toString();
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size();) {
        if (in[i] != u'\\') {
            out += in[i++];
            continue;
        }
        qsizetype digits = 0;
        while (i + 1 + digits < in.size() && digits < 7 && isHexDigit(in[i + 1 + digits])) ++digits;
        if (digits == 0) {
            escapes = true;
            out += in[i++];
            continue;
        }
        // The clamp drops the seventh digit again: "\0000412" counts seven, converts 000041 to "A"
        // and leaves "2" as text. White space after the digits is kept too, so "\41 b" becomes "A
        // b".
        digits = std::min<qsizetype>(digits, 6);
        bool ok = false;
        const ushort code = in.sliced(i + 1, digits).toUShort(&ok, 16);
        // Six digits can exceed 16 bits, as in "\110000". Only the backslash is copied here; its
        // digits follow as plain characters in later rounds, and escapes stays unset.
        if (!ok) {
            out += in[i++];
            continue;
        }
        out += QChar(code);
        i += 1 + digits;
    }
    return out;
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
// Latin-1's upper half is left out, as the scanner leaves it out.
bool isNameStart(char16_t c) {
    // The test sees single UTF-16 units, so both halves of a surrogate pair pass and a character
    // beyond U+FFFF counts as two name characters.
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x100;
}
bool isNameChar(char16_t c) {
    return isNameStart(c) || c == u'-' || isDigit(c);
}
// What a backslash outside a string may stand before: no hex digit (those
// were replaced, unless too large), no line break.
bool isEscaped(char16_t c) {
    // Refusing 0 matters at the end of the text: a backslash there is no escape, so code that
    // skips two characters for an escape cannot run past the end.
    return c != 0 && c != u'\n' && c != u'\f' && c != u'\r' && !isDigit(c) && !(c >= u'a' && c <= u'f');
}

// Holds no position of its own: the caller passes one in and moves on to the token's end. It keeps
// only a view, so the text must outlive it unchanged. A returned token is at least one character
// long, which is what lets the caller's loop finish.
class Scanner {
public:
    explicit Scanner(QStringView text) : m_text(text) {}

    // The token at `at`; none where the scanner stops.
    std::optional<Token> token(qsizetype at) const {
        const auto one = [&](Type type, qsizetype length = 1) { return Token{type, at, at + length}; };
        const char16_t c = charAt(at);
        if (isSpace(c)) {
            qsizetype end = at + 1;
            while (isSpace(charAt(end))) ++end;
            // White space joins a combinator or brace after it.
            switch (charAt(end)) {
                case u'+':
                    return Token{Type::Plus, at, end + 1};
                case u',':
                    return Token{Type::Comma, at, end + 1};
                case u'>':
                    return Token{Type::Greater, at, end + 1};
                case u'{':
                    return Token{Type::LBrace, at, end + 1};
                // The joined sign is taken without a look at what follows it, so "a ~=b" gives
                // Tilde and then Equal, while "a~=b" gives Includes.
                case u'~':
                    return Token{Type::Tilde, at, end + 1};
                default:
                    return Token{Type::Space, at, end};
            }
        }
        // Must come before the switch, which would make a Dot of the point in ".5".
        if (isDigit(c) || (c == u'.' && isDigit(charAt(at + 1)))) return number(at);
        if (isNameStart(c) || isEscape(at)) return name(at, at);
        switch (c) {
            case u'!':
                return one(Type::Exclamation);
            case u'"':
            case u'\'':
                return string(at);
            // The first character may be a digit or "-", unlike in a name, so "#123" is one Hash.
            case u'#':
                if (isNameChar(charAt(at + 1)) || isEscape(at + 1))
                    return Token{Type::Hash, at, nameEnd(at + 1)};
                return std::nullopt;
            case u'$':
                if (charAt(at + 1) == u'=') return one(Type::EndsWith, 2);
                return std::nullopt;
            case u'(':
                return one(Type::LParen);
            case u')':
                return one(Type::RParen);
            case u'*':
                return charAt(at + 1) == u'=' ? one(Type::Contains, 2) : one(Type::Star);
            case u'+':
                return one(Type::Plus);
            case u',':
                return one(Type::Comma);
            case u'-':
                // "--" never starts a name: "--x" gives a Minus for the first dash, and the next
                // call reads "-x" as an Ident. A dash before a digit is a Minus as well, so "-5"
                // is two tokens.
                if (charAt(at + 1) == u'-')
                    return charAt(at + 2) == u'>' ? one(Type::CDC, 3) : one(Type::Minus);
                if (isNameStart(charAt(at + 1)) || isEscape(at + 1)) return name(at, at + 1);
                return one(Type::Minus);
            case u'.':
                return one(Type::Dot);
            case u'/':
                if (charAt(at + 1) == u'*') return comment(at);
                return one(Type::Slash);
            case u':':
                return one(Type::Colon);
            case u';':
                return one(Type::Semicolon);
            case u'<':
                if (m_text.sliced(at).startsWith(u"<!--")) return one(Type::CDO, 4);
                return std::nullopt;
            case u'=':
                return one(Type::Equal);
            case u'>':
                return one(Type::Greater);
            case u'@': {
                // One dash may stand between the "@" and the name; the token covers the "@" and
                // the dash too.
                const qsizetype from = charAt(at + 1) == u'-' ? at + 2 : at + 1;
                if (isNameStart(charAt(from)) || isEscape(from))
                    return Token{Type::AtKeyword, at, nameEnd(from)};
                return std::nullopt;
            }
            case u'[':
                return one(Type::LBracket);
            case u']':
                return one(Type::RBracket);
            case u'^':
                if (charAt(at + 1) == u'=') return one(Type::BeginsWith, 2);
                return std::nullopt;
            case u'{':
                return one(Type::LBrace);
            case u'|':
                return charAt(at + 1) == u'=' ? one(Type::DashMatch, 2) : one(Type::Or);
            case u'}':
                return one(Type::RBrace);
            case u'~':
                return charAt(at + 1) == u'=' ? one(Type::Includes, 2) : one(Type::Tilde);
            default:
                return std::nullopt;
        }
    }

private:
    // 0 past the end, as for the scanner.
    char16_t charAt(qsizetype at) const { return at < m_text.size() ? m_text[at].unicode() : 0; }
    bool isEscape(qsizetype at) const { return charAt(at) == u'\\' && isEscaped(charAt(at + 1)); }

    // Returns `at` itself when no name character stands there, so callers first check that a name
    // starts.
    qsizetype nameEnd(qsizetype at) const {
        while (true) {
            if (isNameChar(charAt(at)))
                ++at;
            else if (isEscape(at))
                at += 2;
            else
                return at;
        }
    }
    // A name from `from` (its start at `begin`); with a "(" right after it,
    // a function.
    Token name(qsizetype begin, qsizetype from) const {
        const qsizetype end = nameEnd(from);
        if (charAt(end) == u'(') return {Type::Function, begin, end + 1};
        return {Type::Ident, begin, end};
    }
    // Digits with a point only between digits; then "%", or a name (a "-"
    // may start it) that makes it a length.
    Token number(qsizetype at) const {
        // For ".5" the first loop finds no digits and the branch for the point takes both
        // characters. In "1." the point has no digit after it, so the Number is "1" and a Dot
        // follows.
        qsizetype end = at;
        while (isDigit(charAt(end))) ++end;
        if (charAt(end) == u'.' && isDigit(charAt(end + 1))) {
            end += 2;
            while (isDigit(charAt(end))) ++end;
        }
        if (charAt(end) == u'%') return {Type::Percentage, at, end + 1};
        // There is no exponent form: "1e-5" becomes one Length, since "e-5" reads as a name.
        // "10-5" has no name after its dash and stays Number, Minus, Number.
        if (isNameStart(charAt(end)) || isEscape(end)) return {Type::Length, at, nameEnd(end)};
        if (charAt(end) == u'-' && (isNameStart(charAt(end + 1)) || isEscape(end + 1)))
            return {Type::Length, at, nameEnd(end + 1)};
        return {Type::Number, at, end};
    }
    // Up to its closing quote; without one, what it held up to a line break,
    // a bad escape or the end is an invalid token.
    Token string(qsizetype at) const {
        const char16_t quote = charAt(at);
        qsizetype end = at + 1;
        while (end < m_text.size()) {
            const char16_t c = charAt(end);
            if (c == quote) return {Type::String, at, end + 1};
            if (c == u'\\') {
                const char16_t next = charAt(end + 1);
                // A carriage return and line feed after a backslash count as one line break.
                // Skipping just the first would leave the line feed to end the string as invalid.
                if (next == u'\r') {
                    end += charAt(end + 2) == u'\n' ? 3 : 2;
                    continue;
                }
                if (next == u'\n' || next == u'\f' || isEscaped(next)) {
                    end += 2;
                    continue;
                }
                // Reached for a backslash at the text's end or before a digit or a to f. The token
                // ends before that backslash, and since no token can start at it, scanning stops
                // there.
                break;
            }
            if (c == 0 || c == u'\n' || c == u'\f' || c == u'\r') break;
            ++end;
        }
        return {Type::Invalid, at, end};
    }
    // Up to its "*/"; one left open ends before the text's last character.
    Token comment(qsizetype at) const {
        qsizetype end = at + 2;
        while (end < m_text.size() - 1) {
            if (m_text[end] == u'*' && m_text[end + 1] == u'/') return {Type::Space, at, end + 2};
            ++end;
        }
        return {Type::Space, at, end};
    }

    QStringView m_text;
};

}  // namespace

QString Text::lexem(const Token& token) const {
    const QStringView view = of(token);
    QString out;
    out.reserve(view.size());
    for (qsizetype i = 0; i < view.size(); ++i) {
        // The character after a backslash is copied without being examined, so a doubled backslash
        // gives one. A backslash that ends the token has nothing to stand for and is kept.
        if (view[i] == u'\\' && i + 1 < view.size()) ++i;
        out += view[i];
    }
    return out;
}

Text scan(QStringView css) {
    Text out;
    // The text has to be complete before the Scanner takes its view of it. Tokens store offsets
    // rather than pointers, so they still hold when the result is moved or copied.
    out.text = withEscapesReplaced(css, out.escapes);
    const Scanner scanner(out.text);
    qsizetype at = 0;
    while (at < out.text.size()) {
        const std::optional<Token> token = scanner.token(at);
        // The unread rest remains in the text but has no tokens; the last token's end tells how
        // far reading came.
        if (!token) break;
        out.tokens.push_back(*token);
        at = token->end;
    }
    return out;
}

}  // namespace SVGStyleTokens
