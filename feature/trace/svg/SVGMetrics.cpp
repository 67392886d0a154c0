/*
 * Profiles SVG bytes with a single index that only moves forward. At each position it tests for an
 * opening tag, then a fill value, then path data, and a matched value is jumped over whole, so
 * nothing inside it is counted again as something else. Fill values gather in a set as lower-case
 * text, and those that name no colour of their own are taken out after the scan.
 */
#include "trace/svg/SVGMetrics.h"

#include <QSet>
#include <QString>
#include <QStringDecoder>

namespace SVGMetrics {
namespace {

constexpr qsizetype kMaxColorBytes = 32;

bool startsAt(QByteArrayView data, qsizetype i, QByteArrayView pattern) {
    return i + pattern.size() <= data.size() && data.sliced(i, pattern.size()) == pattern;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Neither e nor E is listed, so the exponent of 1e-5 adds no node, while a close does count as
// one.
bool isPathCommand(char c) {
    switch (c) {
        case 'M':
        case 'L':
        case 'H':
        case 'V':
        case 'C':
        case 'S':
        case 'Q':
        case 'T':
        case 'A':
        case 'Z':
        case 'm':
        case 'l':
        case 'h':
        case 'v':
        case 'c':
        case 's':
        case 'q':
        case 't':
        case 'a':
        case 'z':
            return true;
        default:
            return false;
    }
}

// Position of the next double quote at or after `from`, or the end of the data.
qsizetype closingQuote(QByteArrayView data, qsizetype from) {
    const qsizetype q = data.indexOf('"', from);
    return q < 0 ? data.size() : q;
}

}  // namespace

Measurement measure(QByteArrayView svg) {
    int64_t paths = 0;
    int64_t gradients = 0;
    int64_t nodes = 0;
    QSet<QString> colors;

    const qsizetype n = svg.size();
    qsizetype i = 0;
    while (i < n) {
        const char b = svg[i];
        if (b == '<') {
            if (startsAt(svg, i, "<path")) {
                ++paths;
                i += 5;
            } else if (startsAt(svg, i, "<linearGradient") || startsAt(svg, i, "<radialGradient")) {
                ++gradients;
                // Both names are 15 bytes long with their bracket, so one step fits either.
                i += 15;
            } else {
                ++i;
            }
        } else if (startsAt(svg, i, "fill=\"")) {
            const qsizetype start = i + 6;
            const qsizetype end = closingQuote(svg, start);
            const qsizetype length = end - start;
            if (length >= 1 && length <= kMaxColorBytes) {
                QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
                const QString text = decoder(svg.sliced(start, length));
                // Lower-casing makes #FFF and #fff one colour; a value that is not valid UTF-8 is
                // dropped.
                if (!decoder.hasError()) colors.insert(text.toLower());
            }
            // With no closing quote, end is n and the index becomes n + 1, which ends the loop.
            i = end + 1;
        } else if (i > 0 && isSpace(svg[i - 1]) && startsAt(svg, i, "d=\"")) {
            // The white space required before the d keeps id="..." from being read as path data.
            const qsizetype start = i + 3;
            const qsizetype end = closingQuote(svg, start);
            for (qsizetype k = start; k < end; ++k) {
                if (isPathCommand(svg[k])) ++nodes;
            }
            i = end + 1;
        } else {
            ++i;
        }
    }

    // Gradient and pattern references are counted through the gradients.
    colors.remove(QStringLiteral("none"));
    colors.removeIf([](const QString& c) { return c.startsWith(u"url("); });

    // Fills #FFF, #fff, none and url(#g) with one gradient give 1 + 1 = 2 colours.
    return Measurement{paths, static_cast<int64_t>(colors.size()) + gradients, nodes, gradients};
}

}  // namespace SVGMetrics
