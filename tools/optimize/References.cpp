// Passes that depend on which ids are referenced: unused definitions, ids and
// empty containers.

#include "Passes.h"

namespace optimize {
namespace {

bool isIdChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

// Every url(#id) in a text, with or without quotes.
void addUrlReferences(QStringView text, QSet<QString>& ids) {
    qsizetype from = 0;
    // Blanks and quotes after the parenthesis are skipped, then the name runs to the next
    // parenthesis, quote or blank, so url('#a') and url( #a ) both give a. A target without a
    // leading # adds nothing.
    while ((from = text.indexOf(u"url(", from)) >= 0) {
        qsizetype i = from + 4;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\'' || text[i] == u'"')) ++i;
        if (i < text.size() && text[i] == u'#') {
            const qsizetype start = ++i;
            while (i < text.size() && text[i] != u')' && text[i] != u'\'' && text[i] != u'"' &&
                   text[i] != u' ')
                ++i;
            ids.insert(text.mid(start, i - start).toString());
        }
        // i is at least four characters past the match, so the search moves forward and finds
        // several references in one value.
        from = i;
    }
}

// "#name" tokens of a style sheet (id selectors) count as references too.
void addSelectorReferences(QStringView css, QSet<QString>& ids) {
    for (qsizetype i = 0; i < css.size(); ++i) {
        if (css[i] != u'#') continue;
        qsizetype j = i + 1;
        while (j < css.size() && isIdChar(css[j])) ++j;
        if (j > i + 1) ids.insert(css.mid(i + 1, j - i - 1).toString());
        // The loop's increment then lands on the character that ended the token, so a # standing
        // right there is still seen.
        i = j - 1;
    }
}

bool isAnimation(QStringView local) {
    return local == u"animate" || local == u"set" || local == u"animateMotion" ||
           local == u"animateTransform" || local == u"animateColor";
}

// Elements that never draw by themselves: they only matter when referenced.
bool isDefinitionElement(QStringView local) {
    return local == u"linearGradient" || local == u"radialGradient" || local == u"pattern" ||
           local == u"clipPath" || local == u"mask" || local == u"marker" || local == u"symbol" ||
           local == u"filter";
}

// Style text may be split over text and CDATA nodes; joining the pieces in document order keeps a
// token whole across such a split.
QString childText(const Node& element) {
    QString text;
    for (const auto& child : element.children) {
        if (child->kind == Node::Kind::Text || child->kind == Node::Kind::CData) text += child->text;
    }
    return text;
}

// Descendants count because a reference to an inner id needs the outer element to stay. An
// explicit stack replaces recursion, so deep nesting cannot exhaust the call stack.
bool referencedBelow(const Node& element, const References& refs) {
    std::vector<const Node*> stack{&element};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        const QString id = n->attr(u"id");
        if (!id.isEmpty() && refs.contains(id)) return true;
        for (const auto& c : n->children) {
            if (c->isElement()) stack.push_back(c.get());
        }
    }
    return false;
}

}  // namespace

// Unused definitions are read like everything else, so an element named only by a dead definition
// still counts as referenced. The result is a snapshot and must be collected again after nodes are
// removed.
References collectReferences(Node& document) {
    References refs;
    forEachDescendant(document, [&](Node& n) {
        // An external style sheet may select anything by id.
        if (n.kind == Node::Kind::ProcessingInstruction && n.name == u"xml-stylesheet") refs.opaque = true;
        if (!n.isElement()) return;
        const QStringView local = n.localName();
        // Scripts can look up ids at run time and animations can change attribute values, so the
        // ids found in the text may not be all that matter.
        if (n.isSvg() && (local == u"script" || isAnimation(local))) refs.opaque = true;
        if (n.isSvg(u"style")) {
            const QString css = childText(n);
            addUrlReferences(css, refs.ids);
            addSelectorReferences(css, refs.ids);
        }
        for (const Attribute& a : n.attributes) {
            if (a.name.startsWith(u"on")) refs.opaque = true;  // event handlers are scripts
            addUrlReferences(a.value, refs.ids);
            // Comparing the local name covers both href and xlink:href.
            if (a.localName() == u"href" && a.value.startsWith(u'#')) refs.ids.insert(a.value.mid(1));
            // Attributes such as aria-labelledby hold ids separated by spaces. Values of other
            // aria attributes are taken too; their words can at most keep an id.
            if (a.name.startsWith(u"aria-"))
                for (const QString& token : a.value.split(u' ', Qt::SkipEmptyParts)) refs.ids.insert(token);
        }
    });
    return refs;
}

bool subtreeReferenced(const Node& element, const References& refs) {
    return referencedBelow(element, refs);
}

// As in CSS, a declaration in the style attribute beats the presentation attribute, which is read
// only if the style has no such declaration. Ancestors are not consulted.
QString presentationValue(const Node& element, QStringView property) {
    const QString style = element.attr(u"style");
    if (!style.isEmpty()) {
        for (const QString& declaration : style.split(u';')) {
            const qsizetype colon = declaration.indexOf(u':');
            if (colon > 0 && QStringView(declaration).left(colon).trimmed() == property)
                return declaration.mid(colon + 1).trimmed();
        }
    }
    return element.attr(property).trimmed();
}

bool documentHasStyleSheet(Node& document) {
    bool found = false;
    forEachDescendant(document, [&](Node& n) {
        found = found || n.isSvg(u"style") ||
                (n.kind == Node::Kind::ProcessingInstruction && n.name == u"xml-stylesheet");
    });
    return found;
}

void removeUnusedDefinitions(Node& document) {
    // Removing one definition can orphan another (a gradient's href), so repeat.
    for (int round = 0; round < 16; ++round) {
        // Collected afresh each round: if nothing uses gradient a and only a's href names b, the
        // first round drops a and the second drops b. Chains longer than the round limit leave
        // some definitions behind, and definitions that refer to each other stay.
        const References refs = collectReferences(document);
        if (refs.opaque) return;
        bool removed = false;
        removeWhere(document, [&](const Node& n) {
            if (!n.isSvg()) return false;
            // Direct children of defs are not drawn in place, so even a plain path there is a
            // candidate. Elsewhere only definition elements are.
            const bool inDefs = n.parent && n.parent->isSvg(u"defs");
            const QStringView local = n.localName();
            // These take effect without being referenced by id.
            if (local == u"style" || local == u"script") return false;
            if (!inDefs && !isDefinitionElement(local)) return false;
            const bool drop = !referencedBelow(n, refs);
            removed = removed || drop;
            return drop;
        });
        if (!removed) return;
    }
}

void trimIds(Node& document) {
    const References refs = collectReferences(document);
    if (refs.opaque) return;
    forEachDescendant(document, [&](Node& n) {
        if (n.isElement() && n.hasAttr(u"id") && !refs.ids.contains(n.attr(u"id"))) n.removeAttr(u"id");
    });
}

void removeEmptyContainers(Node& document) {
    const References refs = collectReferences(document);
    auto isEmptyContainer = [&](const Node& n) {
        if (!n.isSvg()) return false;
        const QStringView local = n.localName();
        // A pattern with an href can take its content from the pattern it points to, so having no
        // children does not make it empty.
        const bool container = local == u"g" || local == u"defs" || local == u"a" || local == u"symbol" ||
                               local == u"clipPath" || local == u"mask" || local == u"switch" ||
                               (local == u"pattern" && n.href().isEmpty());
        // A filter can paint without any input, for example with a flood.
        if (!container || n.hasAttr(u"filter")) return false;
        for (const auto& c : n.children) {
            if (!c->isWhitespaceText()) return false;
        }
        const QString id = n.attr(u"id");
        // A referenced container has an effect even when empty: an empty clipPath hides whatever
        // uses it.
        return id.isEmpty() || !refs.contains(id);
    };
    // Children first, so that a group emptied by the removal goes as well.
    std::vector<std::pair<Node*, size_t>> stack{{&document, 0}};
    while (!stack.empty()) {
        // These names refer into the stack's storage, which push_back may move. The index is
        // therefore advanced before the push, and neither name is used after it.
        auto& [node, next] = stack.back();
        if (next < node->children.size()) {
            Node* child = node->children[next++].get();
            if (child->isElement()) stack.push_back({child, 0});
            continue;
        }
        // Copied because pop_back destroys the entry that node refers to.
        Node* done = node;
        stack.pop_back();
        auto& kids = done->children;
        kids.erase(std::remove_if(kids.begin(), kids.end(),
                                  [&](const std::unique_ptr<Node>& c) { return isEmptyContainer(*c); }),
                   kids.end());
    }
}

}  // namespace optimize
