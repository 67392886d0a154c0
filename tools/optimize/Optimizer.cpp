#include "Optimizer.h"

#include "Passes.h"
#include "SvgDocument.h"

namespace optimize {

OptimizeResult optimizeSvg(const QByteArray& input, const Options& options) {
    ParseResult parsed = parseDocument(input);
    if (!parsed.document) return {QByteArray(), parsed.error};
    Node& document = *parsed.document;

    // Removals first, so that later passes see fewer references and nodes.
    if (options.removeComments) removeComments(document);
    if (options.removeMetadata) removeMetadata(document);
    if (options.removeTitle) removeElements(document, u"title");
    if (options.removeDesc) removeElements(document, u"desc");
    if (options.removeHidden) removeHidden(document);
    if (options.trimXmlSpace) trimWhitespace(document);
    if (options.removeEmptyAttrs) removeEmptyAttributes(document);
    if (options.minifyColors) minifyColors(document);
    if (options.removeDefaultAttrs) removeDefaultAttributes(document);
    if (options.removeUnusedDefs) removeUnusedDefinitions(document);
    if (options.trimIds) trimIds(document);

    // Structure, then numbers: merged paths are written unrounded and rounded
    // with everything else.
    if (options.collapseGroups) collapseGroups(document);
    if (options.mergePaths) {
        mergePaths(document);
        // Merging can leave a group with one child.
        if (options.collapseGroups) collapseGroups(document);
    }
    roundNumbers(document, options);

    if (options.removeEmptyContainers) removeEmptyContainers(document);
    if (options.removeMetadata || options.removeXmlnsXlink)
        removeUnusedNamespaces(document, options.removeXmlnsXlink, options.removeMetadata);

    QByteArray output = writeDocument(document, parsed.hadDeclaration);
    // A final line feed only where the input had one.
    if (!input.endsWith('\n') && output.endsWith('\n')) output.chop(1);
    return {output, QString()};
}

}  // namespace optimize
