#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// CSS text cut into tokens as the CSS scanner of Qt 6.4 (QtGui's, which Qt
// SVG reads style sheets and style attributes with) cuts it. Its names take
// letters of ASCII and characters from U+0100 on, but none of U+0080 to
// U+00FF: the scanner stops for good at such a character wherever a token
// would start there (as at any other character no token starts with), while
// strings and comments hold any. A backslash before hex digits has already
// been replaced by the character they give.
namespace SVGStyleTokens {

enum class Type : quint8 {
    Space,  // white space, a comment
    Ident,
    Function,  // a name and its "("
    Hash,
    String,
    Invalid,  // a string without its closing quote
    Number,
    Percentage,
    Length,  // a number and a name after it
    AtKeyword,
    CDO,  // <!--
    CDC,  // -->
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    LParen,
    RParen,
    Colon,
    Semicolon,
    Comma,
    Plus,
    Minus,
    Greater,
    Tilde,
    Star,
    Dot,
    Slash,
    Equal,
    Exclamation,
    Includes,    // ~=
    DashMatch,   // |=
    BeginsWith,  // ^=
    EndsWith,    // $=
    Contains,    // *=
    Or,          // |
};

struct Token {
    Type type;
    qsizetype begin;
    qsizetype end;
};

struct Text {
    QString text;  // the escapes of hex digits replaced
    // A backslash before another character is left in the text: Qt then
    // reads a name or value from its tokens' lexems, not from the text.
    bool escapes = false;
    std::vector<Token> tokens;  // up to where the scanner stops

    QStringView of(const Token& token) const {
        return QStringView(text).sliced(token.begin, token.end - token.begin);
    }
    // The token with each backslash taken out (the character after it kept).
    QString lexem(const Token& token) const;
};

Text scan(QStringView css);

}  // namespace SVGStyleTokens
