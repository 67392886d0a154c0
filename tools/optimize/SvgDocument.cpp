/*
 * Turns SVG bytes into a tree of Nodes and writes such a tree back as XML. parseDocument pulls
 * tokens from a QXmlStreamReader and keeps a cursor on the innermost open element. The DOCTYPE is
 * checked and then dropped, each start tag is checked before it becomes a node, and the first
 * problem ends the parse with a positioned message and no document. Between parsing and writing,
 * the Node methods edit attributes and children and keep parent pointers in step with ownership.
 * Names are kept with their prefix as written, so a namespace declaration has to stay in the tree
 * while a name below it uses its prefix.
 */
#include "SvgDocument.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace optimize {
namespace {

// Deeper documents are refused: the passes walk the tree recursively.
constexpr int kMaxDepth = 512;
// An internal DTD subset may declare a few plain entities (editors write some
// for namespace names); more, nested or external ones are refused.
constexpr int kMaxEntities = 32;
// Measured in UTF-16 units of the declared value; exactly 1024 still passes.
constexpr qsizetype kMaxEntityValue = 1024;

// The result is a view into the argument's characters, so the string behind it must outlive it.
// "xlink:href" gives "href"; a name without a colon comes back whole.
QStringView localOf(QStringView qualified) {
    const qsizetype colon = qualified.indexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

bool isWebUrl(QStringView id) {
    return id.startsWith(u"http://") || id.startsWith(u"https://");
}

// Why a DOCTYPE is unsafe, or an empty text when it is acceptable.
QString checkDoctype(const QXmlStreamReader& reader) {
    // An external DTD is never loaded; only a web address (the standard SVG
    // DTDs) is tolerated, anything that could name a local file is refused.
    const QStringView systemId = reader.dtdSystemId();
    // A DOCTYPE with only an internal subset, or with nothing after the name, has an empty system
    // id and passes this test.
    if (!systemId.isEmpty() && !isWebUrl(systemId))
        return QStringLiteral("DOCTYPE refers to an external file");

    const QXmlStreamEntityDeclarations entities = reader.entityDeclarations();
    if (entities.size() > kMaxEntities) return QStringLiteral("DOCTYPE declares too many entities");
    for (const QXmlStreamEntityDeclaration& entity : entities) {
        // A plain internal entity has just a name and a value; an id or a notation marks one whose
        // content lies outside the document.
        if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty() || !entity.notationName().isEmpty())
            return QStringLiteral("DOCTYPE declares an external entity");
        // A value holding '&' could refer to another entity, and a chain of those multiplies in
        // size when expanded.
        if (entity.value().size() > kMaxEntityValue || entity.value().contains(u'&') ||
            entity.value().contains(u'%'))
            return QStringLiteral("DOCTYPE declares a nested or oversized entity");
    }

    // The reader does not list every declaration (parameter entities), so the
    // internal subset's text is checked as well.
    const QStringView text = reader.text();
    // The search starts at the bracket because an accepted DOCTYPE may itself say PUBLIC or SYSTEM
    // before it.
    const qsizetype open = text.indexOf(u'[');
    if (open >= 0) {
        const QStringView subset = text.mid(open);
        // This matches raw text, not parsed declarations, so either word inside a comment or a
        // value of the subset also refuses the document.
        if (subset.contains(u"SYSTEM") || subset.contains(u"PUBLIC"))
            return QStringLiteral("DOCTYPE declares an external entity");
        if (subset.contains(u'%')) return QStringLiteral("DOCTYPE declares parameter entities");
        if (subset.count(u"<!ENTITY") > kMaxEntities)
            return QStringLiteral("DOCTYPE declares too many entities");
    }
    return QString();
}

// Takes whole code points, not UTF-16 units: the last range lies above 0xFFFF. The gaps at 0xD7
// and 0xF7 leave out the multiplication and division signs, and the colon is left to
// isQualifiedName.
bool isNameStart(char32_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' are allowed only after the first character, so "a1" is a name and "1a" is
// not.
bool isNameChar(char32_t c) {
    return isNameStart(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML 1.0 name without a colon.
bool isNcName(QStringView name) {
    if (name.isEmpty()) return false;
    bool first = true;
    // Converting to UCS-4 joins surrogate pairs, so a character above 0xFFFF is tested once as a
    // whole.
    for (const char32_t c : name.toUcs4()) {
        if (!(first ? isNameStart(c) : isNameChar(c))) return false;
        first = false;
    }
    return true;
}

// A name as namespaces allow it: one optional prefix, both parts names.
bool isQualifiedName(QStringView name) {
    // Only the first colon splits the name. In "a:b:c" the local part becomes "b:c", which
    // isNcName refuses; ":a" and "a:" fail because one part is empty.
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0) return isNcName(name);
    return isNcName(name.first(colon)) && isNcName(name.mid(colon + 1));
}

// The reader leaves attribute names and repeated namespace declarations
// unchecked; either would make the written document malformed.
QString startTagProblem(const QXmlStreamReader& reader) {
    if (!isQualifiedName(reader.qualifiedName())) return QStringLiteral("invalid element name");
    // Holds views, not copies, so the strings behind them must live until the function returns.
    // That is why the declarations and attributes below are kept in named locals.
    QList<QStringView> seen;
    auto add = [&seen](QStringView name) -> QString {
        // The name itself is not repeated: it may hold control characters.
        if (!isQualifiedName(name)) return QStringLiteral("invalid attribute name");
        if (seen.contains(name)) return QStringLiteral("attribute \"%1\" appears more than once").arg(name);
        seen.append(name);
        return QString();
    };
    const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
    // The reader reports namespace declarations apart from the attributes, so their written names
    // are rebuilt here: prefix "xlink" becomes "xmlns:xlink", the default one "xmlns". Both kinds
    // then go through the same seen list, as they share one start tag in the output.
    QStringList declared;
    for (const QXmlStreamNamespaceDeclaration& ns : declarations)
        declared.append(ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                              : QStringLiteral("xmlns:") + ns.prefix().toString());
    for (const QString& name : declared)
        if (QString problem = add(name); !problem.isEmpty()) return problem;
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute& a : attributes)
        if (QString problem = add(a.qualifiedName()); !problem.isEmpty()) return problem;
    return QString();
}

// The position is where the reader stands now, which is after the token being complained about.
// The message is filled in last, so a "%1" inside it is not taken for a placeholder.
QString positioned(const QXmlStreamReader& reader, const QString& message) {
    return QStringLiteral("line %1, column %2: %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(message);
}

// Recurses once per tree level, so the stack used grows with the depth of the tree.
void writeNode(QXmlStreamWriter& writer, const Node& node) {
    switch (node.kind) {
        case Node::Kind::Document:
            for (const auto& child : node.children) writeNode(writer, *child);
            break;
        case Node::Kind::Element:
            // An element without children is written in the short form: "<g></g>" comes back as
            // "<g/>". The writer closes that form itself, so only the other branch needs
            // writeEndElement.
            if (node.children.empty())
                writer.writeEmptyElement(node.name);
            else
                writer.writeStartElement(node.name);
            // Declarations go out as ordinary attributes under their own prefix, and before any
            // child, while the start tag is still open. Element and attribute names are written
            // with their prefixes as stored, so the two keep matching.
            for (const NamespaceDecl& ns : node.namespaces)
                writer.writeAttribute(
                    ns.prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.prefix,
                    ns.uri);
            for (const Attribute& attribute : node.attributes)
                writer.writeAttribute(attribute.name, attribute.value);
            if (!node.children.empty()) {
                for (const auto& child : node.children) writeNode(writer, *child);
                writer.writeEndElement();
            }
            break;
        case Node::Kind::Text:
            // The writer escapes characters such as '<' and '&' here, so text must be held
            // unescaped in the tree.
            writer.writeCharacters(node.text);
            break;
        case Node::Kind::CData:
            writer.writeCDATA(node.text);
            break;
        case Node::Kind::Comment:
            writer.writeComment(node.text);
            break;
        case Node::Kind::ProcessingInstruction:
            writer.writeProcessingInstruction(node.name, node.text);
            break;
    }
}

}  // namespace

// The view points into name and is valid only while this attribute lives and its name is
// unchanged.
QStringView Attribute::localName() const {
    return localOf(name);
}

QStringView Node::localName() const {
    return localOf(name);
}

bool Node::isSvg() const {
    // "svg:rect" bound to kSvgNs passes, and so does "rect" without a namespace. A prefixed name
    // with an empty nsUri fails, since the prefix shows it was meant for some vocabulary.
    return kind == Kind::Element && (nsUri == kSvgNs || (nsUri.isEmpty() && !name.contains(u':')));
}

bool Node::isSvg(QStringView local) const {
    // The prefix plays no part in the comparison, so "svg:rect" matches "rect".
    return isSvg() && localName() == local;
}

// Counts only the four XML white space characters, so a no-break space is content. Empty text
// gives true; a CDATA node gives false even when blank.
bool Node::isWhitespaceText() const {
    if (kind != Kind::Text) return false;
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
    }
    return true;
}

// The pointer refers into the attributes list, so adding or removing attributes can invalidate it.
// Attributes in a namespace, such as xlink:href, are not found here; href() covers that one.
const Attribute* Node::attribute(QStringView attrName) const {
    for (const Attribute& a : attributes) {
        if (a.nsUri.isEmpty() && a.name == attrName) return &a;
    }
    return nullptr;
}

// A missing attribute and one with an empty value both give empty text; hasAttr tells them apart.
QString Node::attr(QStringView attrName) const {
    const Attribute* a = attribute(attrName);
    return a ? a->value : QString();
}

// An existing attribute keeps its place in the list; a new one goes to the end with no namespace.
void Node::setAttr(const QString& attrName, const QString& value) {
    for (Attribute& a : attributes) {
        if (a.nsUri.isEmpty() && a.name == attrName) {
            a.value = value;
            return;
        }
    }
    attributes.append(Attribute{attrName, QString(), value});
}

bool Node::removeAttr(QStringView attrName) {
    // removeIf returns how many entries it took out, so the result is false when nothing matched.
    // Attributes in a namespace stay.
    return attributes.removeIf([&](const Attribute& a) { return a.nsUri.isEmpty() && a.name == attrName; }) >
           0;
}

QString Node::href() const {
    for (const Attribute& a : attributes) {
        // Compares the namespace rather than the prefix, so "xl:href" works when xl is bound to
        // kXlinkNs. The first match in list order is returned.
        if (a.localName() == u"href" && (a.nsUri.isEmpty() || a.nsUri == kXlinkNs)) return a.value;
    }
    return QString();
}

// Takes ownership of child, which must not be null. The returned pointer stays valid as the vector
// grows, because only the owning pointers move and the nodes stay where they are.
Node* Node::addChild(std::unique_ptr<Node> child) {
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

std::unique_ptr<Node> Node::takeChild(size_t index) {
    // The node is moved out first, so that erase destroys only an empty pointer. at() throws on an
    // index out of range, before anything has changed. Later siblings move down by one index.
    std::unique_ptr<Node> child = std::move(children.at(index));
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    child->parent = nullptr;
    return child;
}

// Searches the siblings one by one. The result 0 means either the first child or a node without a
// parent, so check parent where that matters.
size_t Node::indexInParent() const {
    if (!parent) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i) {
        if (parent->children[i].get() == this) return i;
    }
    return 0;
}

ParseResult parseDocument(const QByteArray& bytes) {
    ParseResult result;
    auto document = std::make_unique<Node>();
    // Must be set by hand, since a new Node starts out as an Element.
    document->kind = Node::Kind::Document;

    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(true);
    // The innermost open element, or the document node while none is open. Ownership stays with
    // the tree.
    Node* current = document.get();
    int depth = 0;
    bool sawRoot = false;

    // Leaves result.document empty, as it is filled only after the last check. The result is moved
    // out, so a caller has to return straight away.
    auto fail = [&](const QString& message) {
        result.error = positioned(reader, message);
        return std::move(result);
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
            case QXmlStreamReader::StartDocument:
                // The reader reports StartDocument even without an XML declaration; the version is
                // then empty.
                result.hadDeclaration = !reader.documentVersion().isEmpty();
                break;
            case QXmlStreamReader::DTD: {
                const QString problem = checkDoctype(reader);
                if (!problem.isEmpty()) return fail(problem);
                break;
            }
            case QXmlStreamReader::StartElement: {
                if (current == document.get() && sawRoot)
                    return fail(QStringLiteral("more than one root element"));
                // The root has depth 1, so 512 nested elements pass and the 513th is refused.
                if (++depth > kMaxDepth) return fail(QStringLiteral("elements nested too deeply"));
                if (const QString problem = startTagProblem(reader); !problem.isEmpty()) return fail(problem);
                sawRoot = true;
                auto element = std::make_unique<Node>();
                // The reader's views last only until the next readNext, so names and values are
                // copied into the node.
                element->name = reader.qualifiedName().toString();
                element->nsUri = reader.namespaceUri().toString();
                for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations())
                    element->namespaces.append(
                        NamespaceDecl{ns.prefix().toString(), ns.namespaceUri().toString()});
                for (const QXmlStreamAttribute& a : reader.attributes())
                    element->attributes.append(Attribute{a.qualifiedName().toString(),
                                                         a.namespaceUri().toString(), a.value().toString()});
                current = current->addChild(std::move(element));
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth;
                // The reader raises an error for an end tag that matches no open element, so an
                // element is open here and its parent is set. "<g/>" also yields an EndElement,
                // which keeps depth balanced.
                current = current->parent;
                break;
            case QXmlStreamReader::Characters: {
                if (current == document.get()) break;  // white space around the root
                auto text = std::make_unique<Node>();
                // Text and CDATA stay different kinds so that writeNode can give each back in its
                // own form. Adjacent text is joined below, while each CDATA token keeps its own
                // node.
                text->kind = reader.isCDATA() ? Node::Kind::CData : Node::Kind::Text;
                text->text = reader.text().toString();
                // The reader may split character data; keep one node per run.
                if (!current->children.empty() && current->children.back()->kind == text->kind &&
                    text->kind == Node::Kind::Text)
                    current->children.back()->text += text->text;
                else
                    current->addChild(std::move(text));
                break;
            }
            case QXmlStreamReader::Comment: {
                auto comment = std::make_unique<Node>();
                comment->kind = Node::Kind::Comment;
                comment->text = reader.text().toString();
                // A comment outside the root becomes a child of the document node, which is why
                // rootElement has to skip other kinds.
                current->addChild(std::move(comment));
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                auto pi = std::make_unique<Node>();
                pi->kind = Node::Kind::ProcessingInstruction;
                pi->name = reader.processingInstructionTarget().toString();
                pi->text = reader.processingInstructionData().toString();
                current->addChild(std::move(pi));
                break;
            }
            // References to entities declared in the internal subset arrive as characters; this
            // token is left for those the reader could not resolve.
            case QXmlStreamReader::EntityReference:
                return fail(QStringLiteral("reference to an undeclared or external entity \"%1\"")
                                .arg(reader.name().toString()));
            case QXmlStreamReader::Invalid:
                return fail(reader.errorString());
            default:
                break;
        }
    }
    // atEnd is also true after an error, so leaving the loop does not prove that the whole input
    // was read.
    if (reader.hasError()) return fail(reader.errorString());
    if (!sawRoot) return fail(QStringLiteral("no root element"));
    // Not null here: sawRoot is set only on the way to adding an element to the document node.
    const Node* root = rootElement(*document);
    if (!root->isSvg(u"svg")) return fail(QStringLiteral("the root element is not an SVG <svg> element"));

    result.document = std::move(document);
    return result;
}

QByteArray writeDocument(const Node& document, bool withDeclaration) {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    // Automatic formatting would put line breaks and indents between nodes, adding white space the
    // tree does not hold.
    writer.setAutoFormatting(false);
    if (withDeclaration) writer.writeStartDocument();
    writeNode(writer, document);
    writer.writeEndDocument();
    // The output ends with a newline whether or not the writer has already added one.
    if (!bytes.endsWith('\n')) bytes.append('\n');
    return bytes;
}

// Gives null when the document node has no element child; a document returned by parseDocument has
// one.
Node* rootElement(Node& document) {
    for (auto& child : document.children) {
        if (child->isElement()) return child.get();
    }
    return nullptr;
}

}  // namespace optimize
