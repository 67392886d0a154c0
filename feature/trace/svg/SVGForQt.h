#pragma once

#include <QBrush>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <optional>

// Prepares an SVG document for Qt SVG, whose parser cuts path data after
// 32,767 painter-path elements. A longer path is split into several paths
// with the same attributes, at subpath boundaries: subpaths whose boxes
// overlap (an outline and the holes in it) stay in one path, so the fill rule
// gives the same pixels; with a stroke, the pieces' fills come before their
// strokes. When such a group is still too long, the path stands where it is
// drawn (the root and plain groups around it, nothing hiding it) and its
// paint is plain colour, the whole path is taken out and drawn from a
// QPainterPath made by our own path-data reader, with the paint SVG
// inheritance gives it; the document is then cut there into documents drawn
// before and after it. Otherwise (a paint server, a filter, a mask, style
// sheets, hidden or referenced content) it is split in place. Documents
// without long paths come back as they are.
namespace SVGForQt {

// Qt SVG's limit is 0x7fff elements; a margin for the element that a
// closing "Z" may add.
inline constexpr qsizetype kElementLimit = 32000;

struct LongGroup {
    // In the user space of the path it came from.
    QPainterPath path;
    QBrush brush;
    // Qt::NoPen when it has no stroke.
    QPen pen{Qt::NoPen};
    // The id of an empty element that stands where the path was, inside the
    // path's own transform, in the document drawn before this group.
    QString placeholderID;
};

struct Prepared {
    // Drawn in order; group i is drawn after document i.
    QList<QByteArray> documents;
    QList<LongGroup> groups;
    // False: `documents` holds the input alone, untouched.
    bool changed = false;
};

Prepared prepare(const QByteArray& svg);

// Path data read the way Qt SVG reads it (all commands, implicit repeats,
// arcs as curves), one painter path per subpath. Stops at the first error,
// keeping what came before it, as Qt SVG does.
struct Subpath {
    QPainterPath path;
    bool closed = false;
};
QList<Subpath> readPathData(QByteArrayView data);

// Painter-path elements Qt SVG makes of the subpath (a closing "Z" may add one).
qsizetype elementCount(const Subpath& subpath);

}  // namespace SVGForQt
