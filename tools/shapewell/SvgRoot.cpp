#include "SvgRoot.h"

namespace shapewell_tool {

QByteArray withViewBox(const QByteArray& svg, uint32_t width, uint32_t height) {
    qsizetype pos = 0;
    while (true) {
        pos = svg.indexOf('<', pos);
        if (pos < 0) return svg;
        if (svg.mid(pos, 4) == "<!--") {
            const qsizetype end = svg.indexOf("-->", pos + 4);
            if (end < 0) return svg;
            pos = end + 3;
            continue;
        }
        if (svg.mid(pos, 2) == "<?" || svg.mid(pos, 2) == "<!") {
            const qsizetype end = svg.indexOf('>', pos);
            if (end < 0) return svg;
            pos = end + 1;
            continue;
        }
        break;
    }
    if (svg.mid(pos, 4) != "<svg") return svg;
    // Find the end of the root tag, stepping over quoted attribute values.
    char quote = 0;
    qsizetype end = pos + 4;
    for (; end < svg.size(); ++end) {
        const char c = svg[end];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (end >= svg.size()) return svg;
    const QByteArray tag = svg.mid(pos, end - pos);
    if (tag.contains(" viewBox=") || tag.contains("\nviewBox=") || tag.contains("\tviewBox=")) return svg;
    qsizetype insertAt = end;
    if (insertAt > pos && svg[insertAt - 1] == '/') --insertAt;
    const QByteArray attr = " viewBox=\"0 0 " + QByteArray::number(width) + ' ' + QByteArray::number(height) + '"';
    QByteArray out = svg;
    out.insert(insertAt, attr);
    return out;
}

}  // namespace shapewell_tool
