// Passes that change the tree's shape: collapsing groups and merging paths.

#include <algorithm>

#include "Passes.h"
#include "PathData.h"

namespace optimize {
namespace {

// Presentation attributes that children inherit: on a group they act exactly
// as on its only child unless the child sets its own value.
bool isInheritedPresentation(QStringView name) {
    // opacity and display are absent because they are not inherited; mergeInto deals with them by
    // itself.
    static const QStringView kNames[] = {
        u"fill",
        u"fill-opacity",
        u"fill-rule",
        u"stroke",
        u"stroke-width",
        u"stroke-opacity",
        u"stroke-linecap",
        u"stroke-linejoin",
        u"stroke-miterlimit",
        u"stroke-dasharray",
        u"stroke-dashoffset",
        u"clip-rule",
        u"visibility",
        u"color",
        u"font-family",
        u"font-size",
        u"font-style",
        u"font-weight",
        u"text-anchor",
        u"paint-order",
        u"shape-rendering",
        u"color-interpolation",
        u"image-rendering",
        u"text-rendering",
        u"letter-spacing",
        u"word-spacing",
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Limits merging to listed element types, so that attributes are not moved onto a child, such as a
// gradient or a title, where they would not work as they did on the group.
bool canTakeGroupAttributes(const Node& child) {
    const QStringView local = child.localName();
    return child.isSvg() && (local == u"g" || local == u"path" || local == u"rect" || local == u"circle" ||
                             local == u"ellipse" || local == u"line" || local == u"polyline" ||
                             local == u"polygon" || local == u"text" || local == u"use" || local == u"image");
}

// Moves the group's attributes onto its only child, or reports that it cannot.
bool mergeInto(const Node& group, Node& child) {
    // All checks come before the first change, so a false result leaves the child untouched and
    // the caller can keep the group as it is.
    for (const Attribute& a : group.attributes) {
        if (!a.nsUri.isEmpty()) return false;
        if (a.name == u"transform" || a.name == u"opacity" || a.name == u"display") {
            // Two opacities multiply, and a hidden group hides its child whatever the child says,
            // so one value cannot stand in for both. Transforms can be joined and need no such
            // test.
            if (a.name != u"transform" && child.hasAttr(a.name)) return false;
            continue;
        }
        // This also refuses groups with class, style, clip-path, mask or filter.
        if (!isInheritedPresentation(a.name)) return false;
    }
    if (!child.attr(u"style").isEmpty()) {
        // The child's style would hide attributes it seems to lack.
        for (const Attribute& a : group.attributes) {
            // A plain substring test that leans towards refusing: fill is also found in a style
            // that only sets fill-opacity.
            if (child.attr(u"style").contains(a.name)) return false;
        }
    }
    for (const Attribute& a : group.attributes) {
        if (a.name == u"transform") {
            const QString own = child.attr(u"transform");
            // The group's transform must come first, since the leftmost operation is the
            // outermost. With "translate(10 0)" on the group and "scale(2)" on the child, x = 3
            // maps to 2 * 3 + 10 = 16, as before; the reverse order would give 26.
            child.setAttr(a.name, own.isEmpty() ? a.value : a.value + u' ' + own);
        } else if (!child.hasAttr(a.name)) {
            child.setAttr(a.name, a.value);
        }
    }
    return true;
}

// Children are handled before their parent, so a chain of nested groups can fold up in a single
// call.
void collapseIn(Node& parent, const References& refs) {
    for (auto& child : parent.children) {
        if (child->isElement()) collapseIn(*child, refs);
    }
    if (parent.isSvg(u"switch")) return;  // a switch picks among its direct children

    for (size_t i = 0; i < parent.children.size(); ++i) {
        Node& group = *parent.children[i];
        // Names inside the group may depend on a namespace prefix declared on it, and an id makes
        // the group itself a possible target.
        if (!group.isSvg(u"g") || !group.namespaces.isEmpty() || group.hasAttr(u"id")) continue;
        std::vector<size_t> elements;
        bool onlyElements = true;
        for (size_t k = 0; k < group.children.size(); ++k) {
            const Node& c = *group.children[k];
            // Blank text is not recorded and disappears with the group. A comment or real text
            // blocks the collapse instead of being lost.
            if (c.isElement())
                elements.push_back(k);
            else if (!c.isWhitespaceText())
                onlyElements = false;
        }
        if (!onlyElements || elements.empty()) continue;

        std::vector<std::unique_ptr<Node>> lifted;
        // A group without attributes adds nothing to its children, so any number of them can move
        // up.
        if (group.attributes.isEmpty()) {
            for (size_t k : elements) lifted.push_back(std::move(group.children[k]));
        } else if (elements.size() == 1) {
            Node& only = *group.children[elements.front()];
            // An instanced child (<use>) must not pick up the group's attributes.
            if (!canTakeGroupAttributes(only) || subtreeReferenced(only, refs) || !mergeInto(group, only))
                continue;
            lifted.push_back(std::move(group.children[elements.front()]));
        } else {
            continue;
        }
        // This destroys the group, so the children had to be moved out first and the group
        // reference must not be used from here on.
        parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(i));
        // Later walks up the tree, such as inheritedPaint, follow this pointer, which would
        // otherwise still point to the destroyed group.
        for (auto& node : lifted) node->parent = &parent;
        const size_t count = lifted.size();
        parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(i),
                               std::make_move_iterator(lifted.begin()),
                               std::make_move_iterator(lifted.end()));
        // elements was not empty, so count is at least 1 and the subtraction cannot wrap. Three
        // nodes lifted at index 2 leave i at 4, and the loop goes on at 5, past nodes already
        // processed inside the group.
        i += count - 1;
    }
}

// What a path's fill or stroke resolves to, looking up the ancestors.
QString inheritedPaint(const Node& element, QStringView property) {
    // The nearest element with a value wins. The walk ends at the document node, and an empty
    // result means that no element on the way sets the property.
    for (const Node* n = &element; n && n->isElement(); n = n->parent) {
        const QString v = presentationValue(*n, property);
        if (!v.isEmpty()) return v;
    }
    return QString();
}

bool paintSafeToMerge(const QString& paint, const QHash<QString, const Node*>& byId) {
    if (!paint.startsWith(u"url(")) return true;
    // Bounding-box paint would be stretched over the merged bounds.
    QString id = paint.mid(4);
    // Cutting at the parenthesis also drops a fallback colour: "url('#a') red" becomes '#a' and,
    // without its quotes, #a.
    id = id.left(id.indexOf(u')')).trimmed();
    id.remove(u'\'');
    id.remove(u'"');
    if (!id.startsWith(u'#')) return false;
    const Node* target = byId.value(id.mid(1));
    // The units must be written on the gradient itself; one that takes them over through its href
    // is refused, as are patterns and unknown ids.
    return target && (target->isSvg(u"linearGradient") || target->isSvg(u"radialGradient")) &&
           target->attr(u"gradientUnits") == u"userSpaceOnUse";
}

struct Candidate {
    std::vector<PathSegment> segments;
    QList<Attribute> attributes;  // without d, sorted
};

std::optional<Candidate> mergeCandidate(const Node& n, const QHash<QString, const Node*>& byId) {
    // Children such as a title or an animation belong to this one path and would be lost or
    // widened by a merge.
    if (!n.isSvg(u"path") || n.hasAttr(u"id") || !n.children.empty()) return std::nullopt;
    for (const Attribute& a : n.attributes) {
        if (a.name == u"clip-path" || a.name == u"mask" || a.name == u"filter") return std::nullopt;
    }
    // Another substring test that may refuse too much: clip-rule in the style is enough to keep
    // the path separate.
    if (n.attr(u"style").contains(u"clip") || n.attr(u"style").contains(u"mask") ||
        n.attr(u"style").contains(u"filter"))
        return std::nullopt;
    const QString stroke = inheritedPaint(n, u"stroke");
    // pathBounds covers the path's points but not the stroke's width, so stroked paths could touch
    // although their boxes do not overlap.
    if (!stroke.isEmpty() && stroke != u"none") return std::nullopt;
    if (!paintSafeToMerge(inheritedPaint(n, u"fill"), byId)) return std::nullopt;
    auto segments = parsePath(n.attr(u"d"));
    if (!segments || segments->empty()) return std::nullopt;
    Candidate c{std::move(*segments), {}};
    for (const Attribute& a : n.attributes) {
        if (!(a.nsUri.isEmpty() && a.name == u"d")) c.attributes.append(a);
    }
    // Sorting lets sameAttributes compare position by position, whatever order the attributes were
    // written in.
    std::sort(c.attributes.begin(), c.attributes.end(), [](const Attribute& x, const Attribute& y) {
        return std::tie(x.name, x.nsUri, x.value) < std::tie(y.name, y.nsUri, y.value);
    });
    return c;
}

bool sameAttributes(const QList<Attribute>& a, const QList<Attribute>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].nsUri != b[i].nsUri || a[i].value != b[i].value) return false;
    }
    return true;
}

// A merged path grows no further than this many originals (the overlap test
// compares with each of them).
constexpr size_t kMaxMergedPaths = 256;

void mergeIn(Node& parent, const QHash<QString, const Node*>& byId) {
    for (auto& child : parent.children) {
        if (child->isElement()) mergeIn(*child, byId);
    }
    if (parent.isSvg(u"switch") || parent.isSvg(u"clipPath") || parent.isSvg(u"text")) return;

    // A series of paths being joined: head is the first and receives the merged data, and parts
    // holds one box per original path.
    struct Run {
        Node* head = nullptr;
        Candidate merged;
        std::vector<Bounds> parts;
    };
    std::optional<Run> run;
    // Closes the current run. A run of one path keeps its data exactly as written.
    auto finish = [&] {
        if (run && run->parts.size() > 1)
            run->head->setAttr(QStringLiteral("d"), writePath(run->merged.segments, PathStyle{}));
        run.reset();
    };

    std::vector<bool> drop(parent.children.size(), false);
    for (size_t i = 0; i < parent.children.size(); ++i) {
        Node& n = *parent.children[i];
        if (n.kind == Node::Kind::Comment || n.isWhitespaceText()) continue;
        std::optional<Candidate> c = mergeCandidate(n, byId);
        if (!c) {
            // Anything else in between ends the run, because merging across it would change the
            // painting order.
            finish();
            continue;
        }
        const Bounds box = pathBounds(c->segments);
        // With disjoint boxes, neither path can alter the other's fill through the winding or
        // even-odd rule, and no area that was blended twice under partial opacity is now blended
        // once. Shared edges are allowed, so boxes spanning 0 to 10 and 10 to 20 can join.
        const bool joins = run && run->parts.size() < kMaxMergedPaths &&
                           sameAttributes(run->merged.attributes, c->attributes) &&
                           std::none_of(run->parts.begin(), run->parts.end(),
                                        [&](const Bounds& b) { return b.overlaps(box); });
        if (joins) {
            // The points are absolute, so the segments can be appended without regard to where the
            // previous path ended.
            run->merged.segments.insert(run->merged.segments.end(), c->segments.begin(), c->segments.end());
            run->parts.push_back(box);
            drop[i] = true;
            continue;
        }
        finish();
        // A path that could not join, for example because it overlaps, starts a run of its own.
        run = Run{&n, std::move(*c), {box}};
    }
    finish();
    // Flags are matched by original position, so nothing is erased until the loop is done; this
    // also keeps indices and the run's head valid.
    size_t index = 0;
    parent.children.erase(std::remove_if(parent.children.begin(), parent.children.end(),
                                         [&](const std::unique_ptr<Node>&) { return drop[index++]; }),
                          parent.children.end());
}

bool usesMarkers(Node& document) {
    bool found = false;
    forEachDescendant(document, [&](Node& n) {
        for (const Attribute& a : n.attributes)
            found =
                found || a.name.startsWith(u"marker") || (a.name == u"style" && a.value.contains(u"marker"));
    });
    return found;
}

}  // namespace

void collapseGroups(Node& document) {
    // One collection is enough: collapsing neither removes ids nor touches groups that have one.
    const References refs = collectReferences(document);
    collapseIn(document, refs);
}

void mergePaths(Node& document) {
    // Markers sit on every vertex and style sheets may select single paths.
    if (usesMarkers(document) || documentHasStyleSheet(document)) return;
    QHash<QString, const Node*> byId;
    // The stored pointers stay valid during merging, because a path with an id or with children is
    // never a candidate and so is never dropped.
    forEachDescendant(document, [&](Node& n) {
        if (n.isElement() && n.hasAttr(u"id")) byId.insert(n.attr(u"id"), &n);
    });
    mergeIn(document, byId);
}

}  // namespace optimize
