#pragma once

#include <QLatin1StringView>
#include <QPainterPath>
#include <QStringView>
#include <optional>

#include "trace/records/CancelToken.h"

// SVG path data read as Qt SVG reads it, element for element: the same
// commands, implicit repeats, number syntax (values a float cannot hold
// normally read as 0), arcs made into the same curves, and the same end at
// the first error, keeping what came before. Qt SVG stops once a path has
// more than kQtElementLimit elements; this reader does not, unless asked.
namespace SVGPathReader {

inline constexpr qsizetype kQtElementLimit = 0x7fff;

// Stops after the command that takes the path over `stopAbove` elements
// (never when negative), and soon after `cancel` is cancelled.
QPainterPath read(QStringView data, qsizetype stopAbove = -1, const CancelToken& cancel = CancelToken());

// Adds the elements [begin, end) of `from` (whole subpaths) to `to`, as they are.
void appendElements(QPainterPath& to, const QPainterPath& from, int begin, int end);

// The box of the elements [begin, end) of `path` (begin < end), control
// points included: it holds their curves.
QRectF controlBox(const QPainterPath& path, int begin, int end);

// The number at the start of `text` as Qt SVG reads one (0 when none): how
// it reads opacities and miter limits.
double leadingNumber(QStringView text);

// The number at the very start of `text` as Qt SVG reads one (0 when none,
// as when white space comes first): how it reads a circle's radius.
double numberAtStart(QStringView text);

// The number that is the whole of `text` as Qt SVG reads one (no white
// space around it); none when anything is left after it.
std::optional<double> wholeNumber(QStringView text);

// Whether Qt SVG leaves part of this data out: its path would have more
// than kQtElementLimit elements. Reads no further than it must.
bool isCutByQt(QStringView data);
// Cheaper, and true whenever isCutByQt is (and sometimes when not).
bool mayBeCutByQt(QStringView data);
bool mayBeCutByQt(QLatin1StringView data);

// Data this short never makes more than kQtElementLimit elements: no
// command makes more than two elements a character (an arc, the densest,
// makes at most thirteen of at least eleven characters).
inline constexpr qsizetype kShortestCutData = kQtElementLimit / 4;

}  // namespace SVGPathReader
