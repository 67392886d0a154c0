#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <utility>
#include <vector>

// The rules of an SVG document's <style> sheets, matched to elements as Qt
// SVG matches them: against the nodes it makes (an <a> counts as a g; an
// element it does not know is no node), by type, id and class only, a rule
// whose last part has a pseudo-class never applying. Declarations come in
// the order Qt SVG applies them (the later wins): by specificity and
// order, the earlier sheet winning a tie.
//
// What this does not read as Qt SVG does (sibling combinators, pseudo-
// classes inside a selector, media rules, unreadable text) makes the rules
// `unsure`; they still match what they can.
class SVGStyleRules {
public:
    // One node and, through `parent`, its ancestors.
    struct Node {
        QStringView type;  // Qt SVG's type name: "g" for an <a>
        QStringView id;
        QStringView classes;
        const Node* parent = nullptr;
    };
    using Declaration = std::pair<QString, QString>;

    SVGStyleRules();
    ~SVGStyleRules();
    SVGStyleRules(SVGStyleRules&&) noexcept;
    SVGStyleRules& operator=(SVGStyleRules&&) noexcept;

    // Adds one sheet: the text of one run of characters in a <style>.
    void addSheet(QStringView css);
    bool isEmpty() const;
    bool unsure() const;

    int sheetCount() const;
    // What the first `sheets` sheets give the node (those read before it).
    QList<Declaration> declarations(const Node& node, int sheets) const;

    // The declarations of a style attribute ("fill:#fff; stroke:none").
    static QList<Declaration> parseDeclarations(QStringView text);

private:
    struct Rules;
    std::unique_ptr<Rules> m_rules;
};
