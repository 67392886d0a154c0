#pragma once
// The optimizer's passes. Each one takes the document node and changes the tree
// in place; none changes what the drawing looks like beyond the rounding the
// options ask for.

#include <QSet>
#include <QString>

#include "Options.h"
#include "SvgDocument.h"

namespace optimize {

// Ids something in the document points at. `opaque` when scripts, animations
// or the like may refer to ids in ways a scan cannot see: then every id counts.
struct References final {
    QSet<QString> ids;
    bool opaque = false;
    bool contains(const QString& id) const { return opaque || ids.contains(id); }
};

References collectReferences(Node& document);

// True when the element or anything below it carries a referenced id.
bool subtreeReferenced(const Node& element, const References& refs);

// Value of a presentation property on the element: its style attribute first,
// then the attribute; empty when neither sets it.
QString presentationValue(const Node& element, QStringView property);

bool documentHasStyleSheet(Node& document);

void removeComments(Node& document);
void removeMetadata(Node& document);
void removeElements(Node& document, QStringView localName);
void removeHidden(Node& document);
void trimWhitespace(Node& document);
void removeEmptyAttributes(Node& document);
void minifyColors(Node& document);
void removeDefaultAttributes(Node& document);
void removeUnusedDefinitions(Node& document);
void trimIds(Node& document);
void collapseGroups(Node& document);
void mergePaths(Node& document);
void roundNumbers(Node& document, const Options& options);
void removeEmptyContainers(Node& document);
// Drops declarations of prefixes nothing uses: the xlink one when `xlink`,
// all others (except the default namespace) when `others`.
void removeUnusedNamespaces(Node& document, bool xlink, bool others);

}  // namespace optimize
