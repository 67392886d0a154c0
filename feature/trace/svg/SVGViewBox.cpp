#include "trace/svg/SVGViewBox.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SVGViewBox {

namespace {

bool isTagDelimiter(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

bool startsWithAt(const QByteArray& data, qsizetype at, const char* text) {
    const qsizetype length = qsizetype(std::strlen(text));
    return at + length <= data.size() && std::memcmp(data.constData() + at, text, size_t(length)) == 0;
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// White space without line breaks, trimmed from both ends.
QString trimmedInline(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace() && !isLineBreak(text[begin])) ++begin;
    while (end > begin && text[end - 1].isSpace() && !isLineBreak(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

const Attribute* firstNamed(const QList<Attribute>& list, QStringView lowerName) {
    for (const Attribute& a : list)
        if (a.name.toLower() == lowerName) return &a;
    return nullptr;
}

}  // namespace

std::optional<Range> rootTagRange(const QByteArray& svg) {
    const qsizetype size = svg.size();
    const char* data = svg.constData();
    qsizetype i = 0;
    while (i < size) {
        if (data[i] != '<') {
            ++i;
            continue;
        }
        if (startsWithAt(svg, i, "<!--")) {
            // A commented-out element is no root.
            const qsizetype close = svg.indexOf("-->", i + 4);
            if (close < 0) return std::nullopt;
            i = close + 3;
            continue;
        }
        if (!startsWithAt(svg, i, "<svg")) {
            ++i;
            continue;
        }
        if (i + 4 >= size) return std::nullopt;
        if (!isTagDelimiter(data[i + 4])) {
            ++i;
            continue;
        }
        char quote = 0;
        for (qsizetype j = i + 4; j < size; ++j) {
            const char c = data[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return Range{i, j + 1};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QList<Attribute> attributes(const QString& tag) {
    QList<Attribute> list;
    if (!tag.startsWith(QLatin1String("<svg"))) return list;
    const qsizetype size = tag.size();
    qsizetype i = 4;
    auto skipSpace = [&](qsizetype p) {
        while (p < size && tag[p].isSpace()) ++p;
        return p;
    };
    while (true) {
        i = skipSpace(i);
        if (i >= size || tag[i] == u'>' || tag[i] == u'/') return list;

        const qsizetype nameBegin = i;
        while (i < size && !tag[i].isSpace() && tag[i] != u'=' && tag[i] != u'>' && tag[i] != u'/') ++i;
        if (i == nameBegin) {  // a stray "="
            ++i;
            continue;
        }
        const qsizetype nameEnd = i;
        Attribute attribute;
        attribute.name = tag.mid(nameBegin, nameEnd - nameBegin);

        qsizetype p = skipSpace(nameEnd);
        if (p >= size || tag[p] != u'=') {
            attribute.range = {nameBegin, nameEnd};
            list.append(attribute);
            i = nameEnd;
            continue;
        }
        p = skipSpace(p + 1);
        qsizetype end = p;
        if (p < size && (tag[p] == u'"' || tag[p] == u'\'')) {
            const QChar quote = tag[p];
            const qsizetype close = tag.indexOf(quote, p + 1);
            if (close < 0) {
                attribute.value = tag.mid(p + 1);
                end = size;
            } else {
                attribute.value = tag.mid(p + 1, close - p - 1);
                end = close + 1;
            }
        } else {
            while (end < size && !tag[end].isSpace() && tag[end] != u'>' && tag[end] != u'/') ++end;
            attribute.value = tag.mid(p, end - p);
        }
        attribute.range = {nameBegin, end};
        list.append(attribute);
        if (end >= size) return list;
        i = end;
    }
}

std::optional<double> parseLength(const QString& value) {
    QString text = value.trimmed().toLower();
    if (text.endsWith(QLatin1String("px")) || text.endsWith(QLatin1String("pt"))) text.chop(2);
    text = trimmedInline(text);
    if (text.isEmpty() || text[0].isSpace()) return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double number = strtod_l(bytes.constData(), &end, cLocale());
    if (end != bytes.constData() + bytes.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

QString formatNumber(double value) {
    char buffer[64];
    std::to_chars_result result;
    if (value == std::round(value) && std::fabs(value) < 1e15)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString addingViewBox(const QString& tag) {
    const QList<Attribute> list = attributes(tag);
    if (list.isEmpty() || firstNamed(list, u"viewbox")) return tag;
    const Attribute* widthAttribute = firstNamed(list, u"width");
    const Attribute* heightAttribute = firstNamed(list, u"height");
    if (!widthAttribute || !heightAttribute) return tag;
    const auto width = parseLength(widthAttribute->value);
    const auto height = parseLength(heightAttribute->value);
    if (!width || !height || !(*width > 0) || !(*height > 0)) return tag;
    QString result = tag;
    result.insert(4, QLatin1String(" viewBox=\"0 0 ") + formatNumber(*width) + QLatin1Char(' ') +
                         formatNumber(*height) + QLatin1Char('"'));
    return result;
}

QString removingSize(const QString& tag) {
    const QList<Attribute> list = attributes(tag);
    if (list.isEmpty() || !firstNamed(list, u"viewbox")) return tag;
    QList<Range> doomed;
    for (const Attribute& a : list) {
        const QString lower = a.name.toLower();
        if (lower == QLatin1String("width") || lower == QLatin1String("height")) doomed.append(a.range);
    }
    if (doomed.isEmpty()) return tag;
    QString result = tag;
    for (auto it = doomed.crbegin(); it != doomed.crend(); ++it) {
        qsizetype begin = it->begin;
        while (begin > 0 && result[begin - 1].isSpace()) --begin;
        result.remove(begin, it->end - begin);
    }
    return result;
}

QByteArray normalize(const QByteArray& svg, bool responsive) {
    const auto range = rootTagRange(svg);
    if (!range) return svg;
    const QString tag = QString::fromUtf8(svg.constData() + range->begin, range->end - range->begin);
    QString rewritten = addingViewBox(tag);
    if (responsive) rewritten = removingSize(rewritten);
    if (rewritten == tag) return svg;
    QByteArray result;
    const QByteArray tagBytes = rewritten.toUtf8();
    result.reserve(svg.size() - (range->end - range->begin) + tagBytes.size());
    result.append(svg.constData(), range->begin);
    result.append(tagBytes);
    result.append(svg.constData() + range->end, svg.size() - range->end);
    return result;
}

}  // namespace SVGViewBox
