// Passes that drop or shorten single nodes and attributes.

#include <cmath>

#include "Colors.h"
#include "Numbers.h"
#include "Passes.h"

namespace optimize {
namespace {

// Edits the document tree in place, dropping nodes, attributes and namespace declarations that do
// not affect the picture and shortening colour values. The passes at the end of the file walk the
// tree with removeWhere or forEachDescendant, while the predicates above them decide what may go.
// Those predicates lean towards keeping: a value they cannot read counts as significant. Order
// matters between passes. optimizeSvg shortens colours before it drops defaults, and removes
// unused namespaces last, once the other passes have deleted the names that used them.
constexpr QStringView kEditorNamespaces[] = {
    u"http://www.inkscape.org/namespaces/inkscape",
    u"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd",
    u"http://ns.adobe.com/AdobeIllustrator/10.0/",
    u"http://ns.adobe.com/AdobeSVGViewerExtensions/3.0/",
    u"http://ns.adobe.com/Graphs/1.0/",
    u"http://ns.adobe.com/Variables/1.0/",
    u"http://ns.adobe.com/SaveForWeb/1.0/",
    u"http://ns.adobe.com/Extensibility/1.0/",
    u"http://ns.adobe.com/ImageReplacement/1.0/",
    u"http://ns.adobe.com/xap/1.0/",
    u"http://www.bohemiancoding.com/sketch/ns",
    u"http://www.serif.com/",
    u"http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    u"http://creativecommons.org/ns#",
    u"http://web.resource.org/cc/",
    u"http://purl.org/dc/elements/1.1/",
};

bool isEditorNamespace(QStringView uri) {
    for (QStringView ns : kEditorNamespaces) {
        // The whole URI has to match, including case and any trailing slash.
        if (uri == ns) return true;
    }
    return false;
}

bool isColorProperty(QStringView name) {
    return name == u"fill" || name == u"stroke" || name == u"stop-color" || name == u"flood-color" ||
           name == u"lighting-color" || name == u"color" || name == u"solid-color";
}

// Number of a plain value ("0", "0.0", "1px"); nothing for other units.
std::optional<double> plainNumber(QStringView value) {
    value = value.trimmed();
    // Only px equals a user unit, so "1px" reads as 1, while "1em" and "0%" leave characters
    // behind the number and give nothing.
    if (value.endsWith(u"px")) value.chop(2);
    qsizetype pos = 0;
    double v = 0.0;
    if (!scanNumber(value, pos, v) || pos != value.size()) return std::nullopt;
    return v;
}

bool isBlack(QStringView value) {
    // Just three spellings count. rgb(0,0,0) is recognised only after minifyColors has turned it
    // into #000.
    const QString lower = value.trimmed().toString().toLower();
    return lower == u"black" || lower == u"#000" || lower == u"#000000";
}

bool numberIs(QStringView value, double expected) {
    const auto v = plainNumber(value);
    // Exact comparison is sound here because the expected values 0, 1 and 4 are exact doubles, and
    // "1", "1.0" and "1px" all parse to 1.
    return v && *v == expected;
}

bool wordIs(QStringView value, QStringView word) {
    return value.trimmed() == word;
}

// Initial values of inherited properties: removable only where no ancestor
// sets the property, so the element would inherit the initial value anyway.
bool isInheritedDefault(QStringView name, QStringView value) {
    if (name == u"fill") return isBlack(value);
    if (name == u"fill-opacity" || name == u"stroke-opacity" || name == u"stroke-width")
        return numberIs(value, 1.0);
    if (name == u"stroke-miterlimit") return numberIs(value, 4.0);
    if (name == u"stroke-dashoffset") return numberIs(value, 0.0);
    if (name == u"fill-rule" || name == u"clip-rule") return wordIs(value, u"nonzero");
    if (name == u"stroke" || name == u"stroke-dasharray") return wordIs(value, u"none");
    if (name == u"stroke-linecap") return wordIs(value, u"butt");
    if (name == u"stroke-linejoin") return wordIs(value, u"miter");
    if (name == u"visibility") return wordIs(value, u"visible");
    if (name == u"text-anchor") return wordIs(value, u"start");
    return false;
}

// Initial values of properties and attributes that are not inherited.
bool isOwnDefault(const Node& e, QStringView name, QStringView value) {
    const QStringView local = e.localName();
    if (name == u"opacity") return numberIs(value, 1.0);
    if (name == u"display") return wordIs(value, u"inline");
    // tspan is left out on purpose: without x it continues at the current text position, so x="0"
    // there is not a default.
    if ((name == u"x" || name == u"y") &&
        (local == u"rect" || local == u"use" || local == u"image" || local == u"text" || local == u"svg"))
        return numberIs(value, 0.0);
    if ((name == u"cx" || name == u"cy") && (local == u"circle" || local == u"ellipse"))
        return numberIs(value, 0.0);
    // Restricted to line because the same names on a linearGradient have other defaults; its x2
    // starts at 100%.
    if ((name == u"x1" || name == u"y1" || name == u"x2" || name == u"y2") && local == u"line")
        return numberIs(value, 0.0);
    if (local == u"stop") {
        if (name == u"offset") return numberIs(value, 0.0);
        if (name == u"stop-opacity") return numberIs(value, 1.0);
        if (name == u"stop-color") return isBlack(value);
    }
    // Gradients and patterns that inherit attributes through href keep theirs.
    const bool inherits = !e.href().isEmpty();
    if ((local == u"linearGradient" || local == u"radialGradient") && !inherits) {
        if (name == u"gradientUnits") return wordIs(value, u"objectBoundingBox");
        if (name == u"spreadMethod") return wordIs(value, u"pad");
    }
    if (local == u"pattern" && !inherits && name == u"patternUnits")
        return wordIs(value, u"objectBoundingBox");
    // The initial units differ between these two: clipPath starts in user space, mask in the
    // bounding box.
    if (local == u"clipPath" && name == u"clipPathUnits") return wordIs(value, u"userSpaceOnUse");
    if (local == u"mask" && name == u"maskUnits") return wordIs(value, u"objectBoundingBox");
    // The second spelling is equivalent because meet is the default when the keyword is omitted.
    if (name == u"preserveAspectRatio" &&
        (local == u"image" || local == u"pattern" || local == u"marker" || local == u"symbol"))
        return wordIs(value, u"xMidYMid meet") || wordIs(value, u"xMidYMid");
    return false;
}

bool ancestorSets(const Node& e, QStringView property) {
    for (const Node* p = e.parent; p && p->isElement(); p = p->parent) {
        // The style test is a plain substring search, so "fill-opacity:.5" also counts as setting
        // fill. That error only keeps an attribute that could have gone.
        if (p->hasAttr(property) || p->attr(u"style").contains(property)) return true;
    }
    return false;
}

// Style declarations "a:b;c:d" with colour values minified. Declarations that
// are hard to rewrite safely (urls, quotes, comments, !important) leave it as is.
QString minifyStyleColors(const QString& style) {
    // The split below cuts at every semicolon, and a quoted string or a data URL may contain one.
    if (style.contains(u"url(") || style.contains(u'"') || style.contains(u'\'') || style.contains(u"/*") ||
        style.contains(u'!'))
        return style;
    QStringList declarations = style.split(u';');
    for (QString& declaration : declarations) {
        const qsizetype colon = declaration.indexOf(u':');
        // Pieces without a property name stay as they are, including the empty piece after a
        // trailing semicolon, so join restores that semicolon.
        if (colon <= 0) continue;
        const QString name = declaration.left(colon).trimmed();
        // "fill: #FF0000;stroke:none" becomes "fill:red;stroke:none"; declarations of other
        // properties keep their spacing.
        if (isColorProperty(name))
            declaration = name + u':' + minifyColor(declaration.mid(colon + 1).trimmed());
    }
    return declarations.join(u';');
}

bool insideTextOrPreserved(const Node& n) {
    for (const Node* p = n.parent; p && p->isElement(); p = p->parent) {
        const QStringView local = p->localName();
        if (local == u"text" || local == u"tspan" || local == u"textPath" || local == u"title" ||
            local == u"desc" || local == u"style" || local == u"script" || local == u"foreignObject")
            return true;
        for (const Attribute& a : p->attributes) {
            // The nearest xml:space decides, so an inner "default" overrides an outer "preserve".
            if (a.name == u"xml:space") return a.value == u"preserve";
        }
    }
    return false;
}

// Limits removeHidden to elements that draw or group drawn content. Gradients, clipPath, mask and
// the like are absent because display does not apply to them and they still work when it is none.
bool isRenderingElement(QStringView local) {
    return local == u"g" || local == u"path" || local == u"rect" || local == u"circle" ||
           local == u"ellipse" || local == u"line" || local == u"polyline" || local == u"polygon" ||
           local == u"use" || local == u"image" || local == u"text" || local == u"svg" || local == u"a" ||
           local == u"switch" || local == u"foreignObject";
}

// Looks at ancestors only, so a mask or pattern element itself is not inside one unless it is
// nested.
bool insideNonRendering(const Node& n) {
    for (const Node* p = n.parent; p && p->isElement(); p = p->parent) {
        const QStringView local = p->localName();
        if (local == u"defs" || local == u"clipPath" || local == u"mask" || local == u"pattern" ||
            local == u"marker" || local == u"symbol")
            return true;
    }
    return false;
}

bool isZero(const Node& e, QStringView name) {
    // A missing size is not zero: an absent ellipse radius, for example, can mean auto.
    if (!e.hasAttr(name)) return false;
    const auto v = plainNumber(e.attr(name));
    return v && *v == 0.0;
}

bool cannotRender(const Node& e) {
    const QStringView local = e.localName();
    if (presentationValue(e, u"display") == u"none") return true;
    // Clipping uses the geometry of a shape and ignores its opacity, so a transparent shape inside
    // a clipPath still matters. The same caution covers the other containers.
    if (!insideNonRendering(e) && e.hasAttr(u"opacity") && numberIs(e.attr(u"opacity"), 0.0)) return true;
    if (local == u"rect") return isZero(e, u"width") || isZero(e, u"height");
    if (local == u"circle") return isZero(e, u"r");
    if (local == u"ellipse") return isZero(e, u"rx") || isZero(e, u"ry");
    if (local == u"path") return e.attr(u"d").trimmed().isEmpty();
    if (local == u"polyline" || local == u"polygon") return e.attr(u"points").trimmed().isEmpty();
    return false;
}

}  // namespace

void removeComments(Node& document) {
    removeWhere(document, [](const Node& n) { return n.kind == Node::Kind::Comment; });
}

void removeMetadata(Node& document) {
    removeWhere(document, [](const Node& n) {
        // An element from an editor namespace goes whatever its local name is, together with its
        // subtree.
        return n.isElement() && (n.isSvg(u"metadata") || isEditorNamespace(n.nsUri));
    });
    // Surviving elements can still carry editor attributes. The prefix declarations stay until
    // removeUnusedNamespaces finds them without users.
    forEachDescendant(document, [](Node& n) {
        n.attributes.removeIf([](const Attribute& a) { return isEditorNamespace(a.nsUri); });
    });
}

void removeElements(Node& document, QStringView localName) {
    removeWhere(document, [&](const Node& n) { return n.isSvg(localName); });
}

void removeHidden(Node& document) {
    // Collected before anything is deleted, so the decisions below rest on the references of the
    // complete document.
    const References refs = collectReferences(document);
    removeWhere(document, [&](const Node& n) {
        // The parent test protects the root svg, which is itself in the rendering list. An
        // invisible subtree may still hold something used elsewhere by id, hence the last
        // condition.
        return n.isSvg() && n.parent && n.parent->kind != Node::Kind::Document &&
               isRenderingElement(n.localName()) && cannotRender(n) && !subtreeReferenced(n, refs);
    });
}

void trimWhitespace(Node& document) {
    removeWhere(document, [](const Node& n) { return n.isWhitespaceText() && !insideTextOrPreserved(n); });
}

void removeEmptyAttributes(Node& document) {
    const Node* root = rootElement(document);
    forEachDescendant(document, [&](Node& n) {
        n.attributes.removeIf([&](const Attribute& a) {
            // An empty condition means "never render": it must stay. The root's
            // size attributes are never touched.
            const bool keep =
                a.name == u"requiredFeatures" || a.name == u"requiredExtensions" ||
                a.name == u"systemLanguage" ||
                (&n == root && (a.name == u"viewBox" || a.name == u"width" || a.name == u"height"));
            // Attributes holding only white space count as empty too.
            return !keep && a.value.trimmed().isEmpty();
        });
    });
}

void minifyColors(Node& document) {
    forEachDescendant(document, [](Node& n) {
        for (Attribute& a : n.attributes) {
            // Attributes in a foreign namespace may share a name such as fill without holding an
            // SVG colour.
            if (!a.nsUri.isEmpty()) continue;
            if (isColorProperty(a.name))
                a.value = minifyColor(a.value);
            else if (a.name == u"style")
                a.value = minifyStyleColors(a.value);
        }
    });
}

void removeDefaultAttributes(Node& document) {
    Node* root = rootElement(document);
    const References refs = collectReferences(document);
    // Style sheets and <use> instances change what an element inherits; there
    // inherited defaults stay.
    const bool styleSheet = documentHasStyleSheet(document);
    forEachDescendant(document, [&](Node& n) {
        // The root keeps its attributes, and ancestorSets still sees them, so a child's
        // fill="#000" survives under a root with fill="red".
        if (!n.isSvg() || &n == root) return;
        bool instanced = insideNonRendering(n);
        // The walk starts at the element itself, since a reference to it or to any ancestor can
        // instantiate it. If a use with fill="red" points at a path with fill="black", dropping
        // the black would turn that instance red.
        for (const Node* p = &n; p && p->isElement() && !instanced; p = p->parent) {
            const QString id = p->attr(u"id");
            instanced = !id.isEmpty() && refs.contains(id);
        }
        n.attributes.removeIf([&](const Attribute& a) {
            if (!a.nsUri.isEmpty()) return false;
            // Own defaults do not depend on the parent, so they go even where a style sheet or an
            // instance blocks the inherited ones.
            if (isOwnDefault(n, a.name, a.value)) return true;
            return !styleSheet && !instanced && isInheritedDefault(a.name, a.value) &&
                   !ancestorSets(n, a.name);
        });
    });
}

void removeUnusedNamespaces(Node& document, bool xlink, bool others) {
    // A declaration on an outer element serves names deeper down, so prefixes are gathered from
    // the whole tree before any declaration is judged. "xlink:href" contributes "xlink".
    QSet<QString> usedPrefixes;
    forEachDescendant(document, [&](Node& n) {
        if (!n.isElement()) return;
        const qsizetype colon = n.name.indexOf(u':');
        if (colon > 0) usedPrefixes.insert(n.name.left(colon));
        for (const Attribute& a : n.attributes) {
            const qsizetype c = a.name.indexOf(u':');
            if (c > 0) usedPrefixes.insert(a.name.left(c));
        }
    });
    forEachDescendant(document, [&](Node& n) {
        n.namespaces.removeIf([&](const NamespaceDecl& ns) {
            // The default namespace has no prefix to look up, yet unprefixed element names depend
            // on it.
            if (ns.prefix.isEmpty() || usedPrefixes.contains(ns.prefix)) return false;
            // The two flags are independent: xlink governs only the XLink URI and others governs
            // the rest.
            return ns.uri == kXlinkNs ? xlink : others;
        });
    });
}

}  // namespace optimize
