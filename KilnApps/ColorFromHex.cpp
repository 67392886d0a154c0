/*
 * Parses a colour by trimming blanks, dropping one "#" and folding the digits into a single
 * number, which is then split into channels.
 */
#include "KilnApps/ColorFromHex.h"

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

std::optional<QColor> colorFromHex(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    QStringView digits = QStringView(text).mid(begin, end - begin);
    if (digits.startsWith(u'#')) digits = digits.mid(1);
    if (digits.size() != 6) return std::nullopt;
    int value = 0;
    for (QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        // Each digit adds four bits: "#3A7F10" gives 0x3A7F10, so red 58, green 127 and blue 16.
        // Six digits need 24 bits and fit an int.
        value = (value << 4) | digit;
    }
    // sRGB, each channel n/255.
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}
