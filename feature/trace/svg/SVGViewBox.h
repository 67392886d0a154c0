#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Gives an SVG's root element a viewBox and, for responsive output, drops its
// fixed width and height. Works on the raw bytes: only the root start tag is
// decoded and rewritten; everything else is copied untouched. In doubt it
// leaves the document as it is; it never fails.
// The core's face of the engine's root tag rewrite (svg/root_tag.h), which
// the tracer tool uses too; tag texts and ranges here are in UTF-16 units.
namespace SVGViewBox {

// Half-open range [begin, end).
struct Range {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool operator==(const Range&) const = default;
};

struct Attribute {
    QString name;   // as written
    QString value;  // without quotes; empty when absent
    Range range;    // characters of the tag text, from the name through the value
    bool operator==(const Attribute&) const = default;
};

QByteArray normalize(const QByteArray& svg, bool responsive);

// Bytes of the root start tag, "<svg" through its closing ">". Comments
// before the root are skipped; quoted values may hold ">".
std::optional<Range> rootTagRange(const QByteArray& svg);

QList<Attribute> attributes(const QString& startTag);

// A length in user units: plain, "px" or "pt" (taken as it stands); none otherwise.
std::optional<double> parseLength(const QString& value);

// Whole numbers as integers, anything else as printf's "%g"; never localised.
QString formatNumber(double value);

}  // namespace SVGViewBox
