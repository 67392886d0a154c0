// What every optimizer run must hold, whatever its input: a success only
// for well-formed input, and then well-formed output with the same root.
// Checked by the fuzz target and, over its seeds, by the tool tests.
#pragma once

#include <QByteArray>

#include "SvgDocument.h"

namespace fuzz {

// Nothing when the run holds, else what broke.
inline const char* optimizeOracle(const QByteArray& input, bool succeeded, const QByteArray& output) {
    if (!succeeded) return output.isEmpty() ? nullptr : "a failed run wrote output";
    const optimize::ParseResult before = optimize::parseDocument(input);
    if (!before.document) return "malformed input was answered with success";
    const optimize::ParseResult after = optimize::parseDocument(output);
    if (!after.document) return "the optimized SVG is not well-formed XML";
    const optimize::Node* rootBefore = optimize::rootElement(*before.document);
    const optimize::Node* rootAfter = optimize::rootElement(*after.document);
    if (rootBefore->name != rootAfter->name || rootBefore->nsUri != rootAfter->nsUri)
        return "the optimized SVG has another root";
    return nullptr;
}

}  // namespace fuzz
