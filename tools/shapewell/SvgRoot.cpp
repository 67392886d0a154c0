/*
 * Scans an SVG text once from the front, past the prolog to the root's opening tag, and works out
 * where a viewBox can be spliced in, leaving the text itself unchanged.
 */
#include "SvgRoot.h"

#include <string_view>

namespace shapewell_tool {

std::optional<Insertion> viewBoxInsertion(std::string_view text, uint32_t width, uint32_t height) {
    size_t pos = 0;
    while (true) {
        pos = text.find('<', pos);
        if (pos == std::string_view::npos) return std::nullopt;
        // Tested before the general declaration case below, because a comment may contain a
        // closing bracket and ends only at its own terminator.
        if (text.substr(pos, 4) == "<!--") {
            const size_t end = text.find("-->", pos + 4);
            if (end == std::string_view::npos) return std::nullopt;
            pos = end + 3;
            continue;
        }
        if (text.substr(pos, 2) == "<?" || text.substr(pos, 2) == "<!") {
            const size_t end = text.find('>', pos);
            if (end == std::string_view::npos) return std::nullopt;
            pos = end + 1;
            continue;
        }
        break;
    }
    if (text.substr(pos, 4) != "<svg") return std::nullopt;
    // Find the end of the root tag, stepping over quoted attribute values.
    char quote = 0;
    size_t end = pos + 4;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (end >= text.size()) return std::nullopt;
    const std::string_view tag = text.substr(pos, end - pos);
    for (const char* key : {" viewBox=", "\nviewBox=", "\tviewBox="})
        if (tag.find(key) != std::string_view::npos) return std::nullopt;
    size_t insertAt = end;
    // In a self-closing root the attribute must go before the slash: with the slash at offset 4
    // and the bracket at 5, it is inserted at 4.
    if (insertAt > pos && text[insertAt - 1] == '/') --insertAt;
    return Insertion{insertAt,
                     " viewBox=\"0 0 " + std::to_string(width) + ' ' + std::to_string(height) + '"'};
}

}  // namespace shapewell_tool
