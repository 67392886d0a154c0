#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <utility>
#include <vector>

// The rules of an SVG document's <style> sheets, read as Qt SVG 6.4 reads
// them (through QtGui's CSS parser, SVGStyleTokens) and matched to elements
// as it matches them: against the nodes it makes (an element it does not
// know is no node), by type, id, class and the pseudo-classes it knows.
// Declarations come in the order Qt SVG applies them (the later wins): by
// specificity and order, the earlier sheet winning a tie.
//
// A sheet Qt cannot read to its end (a value it cannot read, a character it
// stops at, a block left open) keeps the rules before the failing one, all
// of them then of one order, found through no index (a type matched
// whatever its case). Sibling combinators move to the node before in the
// same group, switch or definitions, as Qt's do; a move to a node Qt may not
// make (an image that may not load) leaves the match unsure.
class SVGStyleRules {
public:
    // One node and, through `parent`, its ancestors.
    struct Node {
        QStringView type;  // Qt SVG's type name
        QStringView id;
        QStringView classes;
        const Node* parent = nullptr;
        // The node Qt made before it in the same group, switch, definitions
        // or document (none where its parent is none of those).
        const Node* previous = nullptr;
        bool mayBeNone = false;  // Qt may make no node of it
    };
    using Declaration = std::pair<QString, QString>;

    SVGStyleRules();
    ~SVGStyleRules();
    SVGStyleRules(SVGStyleRules&&) noexcept;
    SVGStyleRules& operator=(SVGStyleRules&&) noexcept;

    // Adds one sheet: the text of one run of characters in a <style>.
    void addSheet(QStringView css);
    bool isEmpty() const;
    // Whether a rule's selector moves to a sibling.
    bool hasSiblingRules() const;
    // Whether a rule of any sheet declares the property.
    bool declares(QStringView property) const;

    int sheetCount() const;
    // What the first `sheets` sheets give the node (those read before it);
    // `unsure` is set when a match moved to a node that may be none.
    QList<Declaration> declarations(const Node& node, int sheets, bool* unsure = nullptr) const;

    // The declarations of a style attribute as Qt SVG reads them, in order
    // (the later wins). Reading ends where Qt's ends: at a declaration
    // without its colon or value, or where the scanner stops. A value runs
    // from its first token to its ";" (white space and comments before it
    // left out); with a backslash before anything but hex digits in the
    // style, Qt leaves out the last token of the last value instead, which
    // may leave it empty (an empty value still replaces an earlier one).
    static QList<Declaration> parseDeclarations(QStringView style);
    // The style as far as Qt's scanner reads it (escapes of hex digits
    // replaced): what follows counts for nothing.
    static QString scannedPart(QStringView style);

private:
    struct Rules;
    std::unique_ptr<Rules> m_rules;
};
