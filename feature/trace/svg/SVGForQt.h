#pragma once

#include <QBrush>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include "trace/records/CancelToken.h"

// Prepares an SVG document for Qt SVG, whose reader cuts a path after 32,767
// painter-path elements. The document is read as an XML reader reads it (as
// Qt SVG does), up to its first </svg> (what follows is left unread, as Qt
// SVG leaves it), and a path is long when Qt SVG would make more elements of
// it than that.
//
// A long path is split into paths of the same attributes (id and class kept,
// so that style sheets still match) at subpath boundaries: subpaths whose
// boxes overlap (an outline and its holes) stay in one piece, so the fill
// rule gives the same pixels, and with a stroke all fills come before all
// strokes. Inside a <switch> the pieces stand in one group, the switch's one
// candidate; a path a <use> refers to stands in a group the use then draws.
//
// When a piece would still be too long, or a stroke would be drawn in
// pieces, and the path is surely drawn where it stands (under the root,
// groups and the chosen child of a switch, nothing hiding it) in plain
// colours, the whole path is drawn by the painter instead, from a painter
// path read the way Qt SVG reads it, with the paint Qt SVG would give it
// (style sheets included, read as Qt SVG reads them). Sheets whose rules
// the road cannot match for sure (sibling combinators) leave a stroked path
// to be split; a group too long to split is still drawn by the painter,
// from the best reading, rather than cut. The document is then cut there: the
// documents before and after the path each hold their own part of the
// file, and every one holds every definition of the whole file (style
// sheets, gradients, clip paths, masks, markers, patterns, symbols and what
// a <use> refers to), hidden where it would otherwise be drawn. Documents
// without long paths come back as they are.
//
// Elements Qt SVG makes no node of (links, spans outside text, unknown
// elements) count for nothing: what they hold stands in the node around
// them. Nor does a rectangle without a size Qt SVG reads as above 0, nor a
// circle of a negative radius (it shows nothing around it, and is no
// switch's choice). Whether a path is
// surely drawn is told for each path: one that a node Qt SVG may or may not
// make (an image that may not load) may show, or may leave out of a switch's
// choice, is split instead, and Qt SVG decides.
namespace SVGForQt {

// Elements of one split piece: Qt SVG's limit with a margin.
inline constexpr qsizetype kPieceLimit = 32000;

struct LongGroup {
    // In the user space of the path it came from.
    QPainterPath path;
    // Qt::NoBrush when it has no fill.
    QBrush brush{Qt::NoBrush};
    // Qt::NoPen when it has no stroke; cosmetic for a non-scaling stroke.
    QPen pen{Qt::NoPen};
    // As Qt SVG applies them: the fill and the stroke each at the group's
    // opacity times its own.
    double opacity = 1;
    double fillOpacity = 1;
    double strokeOpacity = 1;
    // The id of an empty element that stands where the path was, inside the
    // path's own transform, in the document drawn before this group.
    QString placeholderID;
};

struct Prepared {
    // Drawn in order; group i is drawn after document i.
    QList<QByteArray> documents;
    QList<LongGroup> groups;
    // False: `documents` holds the input alone, untouched (or nothing, when
    // cancelled).
    bool changed = false;
};

Prepared prepare(const QByteArray& svg, const CancelToken& cancel = CancelToken());

// Path data read the way Qt SVG reads it, one painter path per subpath.
struct Subpath {
    QPainterPath path;
    bool closed = false;  // it ends where it starts
};
QList<Subpath> readPathData(QByteArrayView data);

// Painter-path elements of the subpath, and one for a close.
qsizetype elementCount(const Subpath& subpath);

}  // namespace SVGForQt
