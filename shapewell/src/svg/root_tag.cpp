/*
 * Scans a document's bytes for its svg start tag, splits that tag into attributes and works out
 * edits to it. The scan gives a byte range in the document, while attribute ranges count from the
 * start of the tag. Both public editing functions look up names in the attribute list and return
 * their edit as data, so the caller applies it to the same bytes. Attribute names and values are
 * views into the text that was split, which has to outlive the list. The only state kept between
 * calls is a C locale object.
 */
#include "svg/root_tag.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace shapewell::svg {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The white space of is_space without blank and tab; parse_length stops its second trim at these.
bool is_line_break(char c) {
    return c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrower than is_space: a vertical tab or form feed after "<svg" does not end the element name.
bool is_tag_delimiter(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

// Only ASCII letters change, so bytes of multi-byte characters pass through untouched.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is folded; `lower_text` must already be in lower case or nothing matches.
bool equals_lower(std::string_view text, std::string_view lower_text) {
    if (text.size() != lower_text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_text[i]) return false;
    return true;
}

// The ">" that closes a declaration begun before `from`: quoted text and an
// internal subset in brackets (with its own comments and instructions) may
// hold ">" of their own.
size_t declaration_end(std::string_view svg, size_t from) {
    const size_t size = svg.size();
    // Open brackets. In `<!DOCTYPE svg [<!ENTITY a "x>y">]>` the first ">" is skipped with its
    // quotes, the second is passed over at depth 1, and the last, back at depth 0, is returned.
    int depth = 0;
    for (size_t j = from; j < size; ++j) {
        const char c = svg[j];
        if (c == '"' || c == '\'') {
            j = svg.find(c, j + 1);
            if (j == std::string_view::npos) return j;
        } else if (depth > 0 && svg.substr(j, 4) == "<!--") {
            j = svg.find("-->", j + 4);
            if (j == std::string_view::npos) return j;
            // Leaves j on the last character of "-->", and the loop's own step moves past it.
            j += 2;
        } else if (depth > 0 && svg.substr(j, 2) == "<?") {
            j = svg.find("?>", j + 2);
            if (j == std::string_view::npos) return j;
            j += 1;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // A stray "]" must not take the depth below zero, or the closing ">" would never be
            // met at depth 0.
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            return j;
        }
    }
    return std::string_view::npos;
}

locale_t c_locale() {
    // Created once, on the first call, and kept for the life of the process; static initialization
    // makes concurrent first calls wait for it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

}  // namespace

std::optional<TextRange> root_tag(std::string_view svg) {
    const size_t size = svg.size();
    size_t i = 0;
    while (i < size) {
        if (svg[i] != '<') {
            ++i;
            continue;
        }
        if (svg.substr(i, 4) == "<!--") {
            // A commented-out element is no root.
            const size_t close = svg.find("-->", i + 4);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 3;
            continue;
        }
        // Nor is an "<svg" inside a processing instruction, a CDATA section
        // or a declaration such as a DOCTYPE with its internal subset.
        if (svg.substr(i, 2) == "<?") {
            const size_t close = svg.find("?>", i + 2);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 2;
            continue;
        }
        if (svg.substr(i, 9) == "<![CDATA[") {
            const size_t close = svg.find("]]>", i + 9);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 3;
            continue;
        }
        // Comments and CDATA sections also begin with "<!", so their tests have to come first:
        // declaration_end could stop at a ">" inside them.
        if (svg.substr(i, 2) == "<!") {
            const size_t close = declaration_end(svg, i + 2);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 1;
            continue;
        }
        if (svg.substr(i, 4) != "<svg") {
            ++i;
            continue;
        }
        if (i + 4 >= size) return std::nullopt;
        if (!is_tag_delimiter(svg[i + 4])) {  // "<svgfoo" is another element
            ++i;
            continue;
        }
        // The quote character that is open, or 0 outside quotes. For `<svg a="x>y">` the inner ">"
        // is passed over and the range covers all 13 bytes.
        char quote = 0;
        for (size_t j = i + 4; j < size; ++j) {
            const char c = svg[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return TextRange{i, j + 1};
            }
        }
        // The tag never closes, so the search ends here and no later "<svg" is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<TagAttribute> tag_attributes(std::string_view tag) {
    std::vector<TagAttribute> list;
    if (tag.substr(0, 4) != "<svg") return list;
    const size_t size = tag.size();
    auto skip_space = [&](size_t p) {
        while (p < size && is_space(tag[p])) ++p;
        return p;
    };
    size_t i = 4;
    while (true) {
        i = skip_space(i);
        if (i >= size || tag[i] == '>' || tag[i] == '/') return list;

        const size_t name_begin = i;
        while (i < size && !is_space(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
        // Blanks, ">" and "/" were ruled out above, so an empty name means "="; stepping over it
        // keeps the loop moving.
        if (i == name_begin) {  // a stray "="
            ++i;
            continue;
        }
        const size_t name_end = i;
        TagAttribute attribute;
        attribute.name = tag.substr(name_begin, name_end - name_begin);

        size_t p = skip_space(name_end);
        if (p >= size || tag[p] != '=') {
            // No "=" follows, so the range stops at the name and leaves out the white space looked
            // through after it.
            attribute.range = {name_begin, name_end};
            list.push_back(attribute);
            i = name_end;
            continue;
        }
        p = skip_space(p + 1);
        size_t end = p;
        if (p < size && (tag[p] == '"' || tag[p] == '\'')) {
            const size_t close = tag.find(tag[p], p + 1);
            if (close == std::string_view::npos) {
                attribute.value = tag.substr(p + 1);
                end = size;
            } else {
                attribute.value = tag.substr(p + 1, close - p - 1);
                end = close + 1;
            }
        } else {
            while (end < size && !is_space(tag[end]) && tag[end] != '>' && tag[end] != '/') ++end;
            // An unquoted value also ends at "/": `width=10/>` gives "10", and the "/" then ends
            // the list.
            attribute.value = tag.substr(p, end - p);
        }
        attribute.range = {name_begin, end};
        list.push_back(attribute);
        if (end >= size) return list;
        i = end;
    }
}

std::optional<double> parse_length(std::string_view value) {
    // Trimmed, the unit dropped, then trimmed again without crossing a line
    // break: "100 px" is a length, "100\npx" is not.
    std::string_view text = value;
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.size() >= 2) {
        const std::string_view unit = text.substr(text.size() - 2);
        if (equals_lower(unit, "px") || equals_lower(unit, "pt")) text.remove_suffix(2);
    }
    while (!text.empty() && is_space(text.front()) && !is_line_break(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()) && !is_line_break(text.back())) text.remove_suffix(1);
    if (text.empty() || is_space(text.front())) return std::nullopt;
    // strtod_l needs a terminating null, which a view into the tag does not have.
    const std::string bytes(text);
    char* end = nullptr;
    const double number = strtod_l(bytes.c_str(), &end, c_locale());
    // The whole text must be used up: "100\npx" has become "100\n", where strtod_l stops before
    // the line break. The finite test refuses "inf", "nan" and overflow such as "1e999".
    if (end != bytes.c_str() + bytes.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::string format_number(double value) {
    char buffer[64];
    std::to_chars_result result;
    // Below 1e15 the cast to long long is exact and in range, and -0 comes out as "0". 1e15 itself
    // takes the other branch and gives "1e+15"; 12.3456789 gives "12.3457".
    if (value == std::round(value) && std::fabs(value) < 1e15)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

namespace {

// The first attribute whose name equals `lower_name` in any case.
const TagAttribute* find_attribute(const std::vector<TagAttribute>& list, std::string_view lower_name) {
    // With duplicate names the first wins. The pointer leads into `list`, so it may be used only
    // while that list lives.
    for (const TagAttribute& a : list)
        if (equals_lower(a.name, lower_name)) return &a;
    return nullptr;
}

std::string view_box_text(double width, double height) {
    // The leading space lets the text go straight after the element name or the last attribute.
    return " viewBox=\"0 0 " + format_number(width) + ' ' + format_number(height) + '"';
}

std::string adding_view_box(std::string_view tag) {
    const std::vector<TagAttribute> list = tag_attributes(tag);
    if (list.empty() || find_attribute(list, "viewbox")) return std::string(tag);
    const TagAttribute* width_attribute = find_attribute(list, "width");
    const TagAttribute* height_attribute = find_attribute(list, "height");
    if (!width_attribute || !height_attribute) return std::string(tag);
    const auto width = parse_length(width_attribute->value);
    const auto height = parse_length(height_attribute->value);
    // A size such as "100%" fails to parse and leaves the tag as it was.
    if (!width || !height || !(*width > 0) || !(*height > 0)) return std::string(tag);
    std::string result(tag);
    // Offset 4 is just past "<svg": `<svg width="10" height="5">` becomes `<svg viewBox="0 0 10 5"
    // width="10" height="5">`.
    result.insert(4, view_box_text(*width, *height));
    return result;
}

std::string removing_size(std::string_view tag) {
    const std::vector<TagAttribute> list = tag_attributes(tag);
    std::string result(tag);
    // Without a viewBox the size is the only record of the dimensions, so it stays.
    if (list.empty() || !find_attribute(list, "viewbox")) return result;
    // From the last to the first, so that earlier ranges stay valid.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (!equals_lower(it->name, "width") && !equals_lower(it->name, "height")) continue;
        size_t begin = it->range.begin;
        while (begin > 0 && is_space(result[begin - 1])) --begin;
        // The list's views point into `tag`, not `result`, so erasing here leaves the names still
        // to be compared intact.
        result.erase(begin, it->range.end - begin);
    }
    return result;
}

}  // namespace

std::optional<TagRewrite> normalized_root(std::string_view svg, bool responsive) {
    const std::optional<TextRange> range = root_tag(svg);
    if (!range) return std::nullopt;
    const std::string_view tag = svg.substr(range->begin, range->end - range->begin);
    std::string rewritten = adding_view_box(tag);
    // Has to follow adding_view_box, since a viewBox added there is what allows the size to be
    // dropped.
    if (responsive) rewritten = removing_size(rewritten);
    if (rewritten == tag) return std::nullopt;
    return TagRewrite{*range, std::move(rewritten)};
}

std::optional<Insertion> pixel_view_box(std::string_view svg, size_t width, size_t height) {
    const std::optional<TextRange> range = root_tag(svg);
    if (!range) return std::nullopt;
    const std::string_view tag = svg.substr(range->begin, range->end - range->begin);
    if (find_attribute(tag_attributes(tag), "viewbox")) return std::nullopt;
    size_t at = range->end - 1;  // the closing ">"
    // In a self-closing tag the text goes before the "/": for `<svg a="1"/>` at the start of the
    // document, `at` drops from 11 to 10, right after the closing quote.
    if (svg[at - 1] == '/') --at;
    return Insertion{at, view_box_text(static_cast<double>(width), static_cast<double>(height))};
}

}  // namespace shapewell::svg
