#pragma once
// In-memory SVG tree: read from bytes with QXmlStreamReader (no DTD or external
// entity is ever loaded) and written back with QXmlStreamWriter.

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace optimize {

inline constexpr QStringView kSvgNs = u"http://www.w3.org/2000/svg";
inline constexpr QStringView kXlinkNs = u"http://www.w3.org/1999/xlink";

struct Attribute final {
    QString name;   // qualified, as written
    QString nsUri;  // empty for plain SVG attributes
    QString value;
    QStringView localName() const;
};

struct NamespaceDecl final {
    QString prefix;  // empty for the default namespace
    QString uri;
};

struct Node final {
    enum class Kind { Document, Element, Text, CData, Comment, ProcessingInstruction };

    Kind kind = Kind::Element;
    QString name;  // element's qualified name, or the instruction's target
    QString nsUri;
    QString text;  // character data, comment text or instruction data
    QList<Attribute> attributes;
    QList<NamespaceDecl> namespaces;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;

    bool isElement() const { return kind == Kind::Element; }
    QStringView localName() const;
    // An element of the SVG namespace (or of none: some documents omit it).
    bool isSvg() const;
    bool isSvg(QStringView local) const;
    bool isWhitespaceText() const;

    // Plain (namespace-less) attributes by name.
    const Attribute* attribute(QStringView attrName) const;
    QString attr(QStringView attrName) const;
    bool hasAttr(QStringView attrName) const { return attribute(attrName) != nullptr; }
    void setAttr(const QString& attrName, const QString& value);
    bool removeAttr(QStringView attrName);
    // href or xlink:href.
    QString href() const;

    Node* addChild(std::unique_ptr<Node> child);
    std::unique_ptr<Node> takeChild(size_t index);
    size_t indexInParent() const;
};

struct ParseResult final {
    std::unique_ptr<Node> document;  // Kind::Document; empty on failure
    QString error;                   // one line
    bool hadDeclaration = false;
};

ParseResult parseDocument(const QByteArray& bytes);

QByteArray writeDocument(const Node& document, bool withDeclaration);

// The first element child of the document node.
Node* rootElement(Node& document);

// Visits every node below `node` (not `node` itself), parents before children.
template <typename F>
void forEachDescendant(Node& node, F&& visit) {
    std::vector<Node*> stack;
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        visit(*current);
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// Removes, below `node`, every node for which `drop` is true (with its subtree).
template <typename F>
void removeWhere(Node& node, F&& drop) {
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
        Node* current = stack.back();
        stack.pop_back();
        auto& kids = current->children;
        kids.erase(std::remove_if(kids.begin(), kids.end(),
                                  [&](const std::unique_ptr<Node>& c) { return drop(*c); }),
                   kids.end());
        for (auto& child : kids) stack.push_back(child.get());
    }
}

}  // namespace optimize
