/*
 * Gathers path, subpath, node, gradient and distinct fill counts and the picture size from SVG
 * text, by searching for brackets and quotes instead of building an XML tree. scan cuts out one
 * tag after another, attribute_value picks attributes from it, and path_counts tallies path data.
 * That tally exists in two forms: path_counts_plain walks number by number, while path_counts
 * feeds a PathScan in blocks of 64 bytes and goes byte by byte around exponent letters and at the
 * tail. Strings are passed as views into the caller's text, which must stay alive while they are
 * used.
 */
#include "stats/stats.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plx::stats {
namespace {

// Decodes one UTF-8 character at s[i]; a malformed sequence is one
// replacement character of one byte.
char32_t decode_at(std::string_view s, size_t i, size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Set first, so the early returns for malformed input still report one byte and callers keep
    // moving forward.
    length = 1;
    if (b < 0x80) return b;
    const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A stray continuation byte has extra 0; the second test catches a sequence cut off by the end
    // of the text.
    if (extra == 0 || i + extra >= s.size()) return 0xFFFD;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E2 80 A8 becomes 0x2, then 0x80, then 0x2028.
    char32_t c = b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (cont & 0x3F);
    }
    length = extra + 1;
    return c;
}

// Unicode White_Space.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the whitespace character at s[i], or 0 when there is none.
size_t space_at(std::string_view s, size_t i) {
    size_t length = 1;
    return is_unicode_space(decode_at(s, i, length)) ? length : 0;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = space_at(s, i);
        if (n == 0) break;
        i += n;
    }
    return s.substr(i);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only a is folded, and only for ASCII, so b must be given in lower case.
bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

uint32_t saturate_u32(double v) {
    const double r = std::round(v);
    // Written as a negated comparison because NaN fails every ordering test. Both range checks
    // come before the cast, which is undefined for a value that does not fit.
    if (!(r > 0.0)) return 0;  // NaN and negatives
    if (r >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(r);
}

// Numbers per completed node group of a path command; 0 for none.
int group_size(char command) {
    // Expects an upper-case letter. M has a group of its own, so each further coordinate pair
    // after a move counts as another node.
    switch (command) {
        case 'H':
        case 'V':
            return 1;
        case 'L':
        case 'M':
        case 'T':
            return 2;
        case 'Q':
        case 'S':
            return 4;
        case 'C':
            return 6;
        case 'A':
            return 7;
        default:
            return 0;
    }
}

// The tag name ends at the first whitespace character or "/".
std::string_view tag_name(std::string_view tag) {
    size_t i = 0;
    // Stepping by whole characters keeps the whitespace test off the middle of a multi-byte one.
    // "path/" gives "path", and a closing tag such as "/svg" gives an empty name that matches no
    // element.
    while (i < tag.size() && tag[i] != '/' && space_at(tag, i) == 0) {
        size_t length = 1;
        decode_at(tag, i, length);
        i += length;
    }
    return tag.substr(0, i);
}

bool is_shape_element(std::string_view name) {
    return name == "rect" || name == "line" || name == "circle" || name == "ellipse" || name == "polygon" ||
           name == "polyline";
}

// Distinct texts, kept as views: open addressing, no allocation per text.
class DistinctTexts {
public:
    void insert(std::string_view text) {
        // At most half the slots are ever in use, so the probe in place meets a free slot and
        // ends. The first insert also lands here, since place cannot work on an empty table.
        if ((size_ + 1) * 2 > slots_.size()) grow();
        if (place(text, std::hash<std::string_view>{}(text))) ++size_;
    }
    size_t size() const { return size_; }

private:
    struct Slot {
        std::string_view text;
        size_t hash = 0;
        bool used = false;
    };

    // False when the text is there already.
    bool place(std::string_view text, size_t hash) {
        // The mask stands in for a modulo because the slot count is a power of two: 64, then
        // doubled.
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot = {text, hash, true};
                return true;
            }
            if (slot.hash == hash && slot.text == text) return false;
        }
    }

    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
        // After the swap, old holds the former slots and slots_ the larger empty table. Entries go
        // back in with their stored hashes, and size_ stays as it is because no text is added.
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.used) place(slot.text, slot.hash);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

// Bits set in v. std::popcount is a library call where the target has no
// popcount instruction, which costs more than this.
unsigned count_bits(uint64_t v) {
    // Sums bits in fields of two, four and eight bits; the multiplication then adds the eight byte
    // sums into the top byte, where the largest total, 64, fits.
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((v * 0x0101010101010101u) >> 56);
}

// The counting state of one d attribute between two bytes.
struct PathScan {
    PathCounts counts;
    int group = 0;  // numbers per node of the current command; 0 for none
    int in_group = 0;
    bool in_number = false;
    bool point = false;     // the number has its point
    bool exponent = false;  // the number's last byte is an exponent letter: a sign may follow

    // Adds n numbers to the current command at once. With group 2, one number pending and n = 4,
    // the total of 5 gives two nodes and leaves one pending. Numbers before the first command or
    // after Z are dropped.
    void numbers(uint64_t n) {
        if (group == 0) return;
        const uint64_t total = static_cast<uint64_t>(in_group) + n;
        counts.nodes += static_cast<uint32_t>(total / static_cast<uint64_t>(group));
        in_group = static_cast<int>(total % static_cast<uint64_t>(group));
    }

    // A letter other than e and E outside a number.
    void letter(char c) {
        // Relative and absolute commands count alike. A new command discards an unfinished group,
        // while a letter that is no command leaves the state alone.
        const char upper = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
        if (group_size(upper) != 0) {
            group = group_size(upper);
            in_group = 0;
            if (upper == 'M') ++counts.moves;
        } else if (upper == 'Z') {
            group = 0;
            in_group = 0;
        }
    }

    // One byte. A number's count is taken where it starts, which orders it
    // among the commands as its end would; an exponent letter at the very
    // end, which the plain rule leaves out of the number, counts nothing
    // either way.
    void step(char c) {
        if (in_number) {
            const bool sign = c == '+' || c == '-';
            // A sign continues a number only right behind an exponent letter, and a point only
            // while the number has none. In "1-2" the sign therefore ends the first number, falls
            // through and starts the second.
            if (is_digit(c) || (c == '.' && !point) || (exponent && sign)) {
                point = point || c == '.';
                exponent = false;
                return;
            }
            if (c == 'e' || c == 'E') {
                // The letter stays part of the number, so "1e-5" counts once; the flag lasts until
                // the next byte that continues or ends the number.
                exponent = true;
                return;
            }
            in_number = false;
            exponent = false;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            if (c != 'e' && c != 'E') letter(c);
        } else if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
            in_number = true;
            point = c == '.';
            numbers(1);
        }
    }

    // 64 bytes at once, when none is an exponent letter and the state is not
    // right behind one (a sign there would continue the number). Bit i of
    // each mask is byte i. Returns the offset of the first e or E, or 64
    // when the block was counted.
    unsigned block(const char* p) {
        uint64_t digit = 0, point_mask = 0, sign = 0, letters = 0, e = 0;
#if defined(__SSE2__)
        for (unsigned q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
            // SSE2 has no unsigned byte comparison, so a range test is a wrapping subtraction
            // followed by min(d, 9) == d. Bytes below '0' wrap to large values and fail.
            const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
            // Setting 0x20 folds both cases together. '@' and '[' next to the alphabet land just
            // outside the 0 to 25 range after the subtraction below.
            const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
            const __m128i l = _mm_sub_epi8(lower, _mm_set1_epi8('a'));
            const auto bits = [q](__m128i m) {
                // Each quarter supplies 16 bits, moved to its place in the 64-bit mask.
                return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * q);
            };
            digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d));
            point_mask |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
            sign |= bits(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
            letters |= bits(_mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(25)), l));
            e |= bits(_mm_cmpeq_epi8(lower, _mm_set1_epi8('e')));
        }
#else
        for (unsigned i = 0; i < 64; ++i) {
            const char c = p[i];
            const uint64_t bit = uint64_t{1} << i;
            if (is_digit(c)) digit |= bit;
            if (c == '.') point_mask |= bit;
            if (c == '+' || c == '-') sign |= bit;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters |= bit;
            if (c == 'e' || c == 'E') e |= bit;
        }
#endif
        // No field has been changed at this point, so the caller can run the same bytes through
        // step.
        if (e != 0) return static_cast<unsigned>(std::countr_zero(e));
        const uint64_t numeric = digit | point_mask | sign;  // bytes inside numbers
        // Bit i tells whether the byte before i was numeric; bit 0 comes from the previous block,
        // so a number cut by the boundary is not counted twice.
        const uint64_t numeric_before = numeric << 1 | (in_number ? 1 : 0);
        // A number starts at a sign and at the first byte after non-number bytes.
        const uint64_t fresh = sign | (numeric & ~numeric_before);
        // A point starts a number too when one of the number it would join
        // came before: the latest point or fresh start before it is a point.
        const uint64_t stops = fresh & ~point_mask;
        const uint64_t marks = stops | point_mask;
        // A point carried over from the previous block enters at bit 0, unless that byte is a mark
        // and settles the matter itself.
        uint64_t after_point = point_mask | ((in_number && point && (marks & 1) == 0) ? 1 : 0);
        uint64_t through = ~marks;
        // Spreads each point upward over the unmarked bytes behind it. The reach doubles per
        // round, so the six shifts from 1 to 32 cover the whole block.
        for (unsigned shift = 1; shift < 64; shift *= 2) {
            after_point |= (after_point << shift) & through;
            through &= through << shift;
        }
        const uint64_t point_before = after_point << 1 | (in_number && point ? 1 : 0);
        // In "1.5.5" byte 0 is fresh, the point at byte 1 has no point before it, and the one at
        // byte 3 does; the starts are bytes 0 and 3, two numbers.
        const uint64_t starts = fresh | (point_mask & ~fresh & point_before);

        uint64_t done = 0;  // bytes whose numbers are counted
        // Letters are taken from the lowest bit up. The numbers in front of a letter must be
        // counted before letter() runs, because they belong to the command still in force: in "M1
        // 2L3 4" the L closes one node of M.
        for (uint64_t rest = letters; rest != 0; rest &= rest - 1) {
            const unsigned at = static_cast<unsigned>(std::countr_zero(rest));
            const uint64_t below = (uint64_t{1} << at) - 1;
            numbers(count_bits(starts & below & ~done));
            done = below;
            letter(p[at]);
        }
        numbers(count_bits(starts & ~done));
        // Byte 63 decides what the next block or step inherits. exponent needs no update:
        // path_counts calls this only while it is false.
        in_number = (numeric >> 63) != 0;
        point = in_number && (after_point >> 63) != 0;
        return 64;
    }
};

}  // namespace

// Reads one whole number per turn of the outer loop. "M0 0L10 0" gives one move and two nodes, one
// for each completed pair.
PathCounts path_counts_plain(std::string_view d) {
    PathCounts counts;
    char command = 0;  // none
    int in_group = 0;
    size_t i = 0;
    while (i < d.size()) {
        const char c = d[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter && c != 'e' && c != 'E') {
            const char upper = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
            if (group_size(upper) != 0) {
                command = upper;
                in_group = 0;
                if (upper == 'M') ++counts.moves;
            } else if (upper == 'Z') {
                command = 0;
                in_group = 0;
            }
            ++i;
        } else if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
            bool seen_point = c == '.';
            ++i;
            while (i < d.size()) {
                const char n = d[i];
                if (is_digit(n)) {
                    ++i;
                } else if (n == '.' && !seen_point) {
                    seen_point = true;
                    ++i;
                } else if ((n == 'e' || n == 'E') && i + 1 < d.size()) {
                    ++i;
                    if (d[i] == '+' || d[i] == '-') ++i;
                } else {
                    break;
                }
            }
            // The test for a command comes first, so numbers outside one do not advance in_group.
            if (command != 0 && ++in_group == group_size(command)) {
                ++counts.nodes;
                in_group = 0;
            }
        } else {
            ++i;
        }
    }
    return counts;
}

PathCounts path_counts(std::string_view d) {
    PathScan scan;
    const char* p = d.data();
    const char* const end = p + d.size();
    while (end - p >= 64) {
        // Behind an exponent letter, and over one, byte by byte.
        const unsigned counted = scan.exponent ? 0 : scan.block(p);
        if (counted == 64) {
            p += 64;
            continue;
        }
        // Steps through the exponent letter itself, hence the + 1. counted is below 64 here, so
        // this stays inside the remaining text and moves on by at least one byte.
        for (const char* stop = p + counted + 1; p < stop; ++p) scan.step(*p);
    }
    for (; p < end; ++p) scan.step(*p);
    return scan.counts;
}

// Checks the whole text against its own grammar before converting, since from_chars would accept a
// mere prefix. "5." and ".5" pass; ".", "1e" and "12px" do not.
std::optional<double> parse_f64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        // The sign goes first because from_chars rejects a leading '+'; a second sign, as in
        // "+-5", then fails the digit check.
        s.remove_prefix(1);
    }
    if (equals_nocase(s, "inf") || equals_nocase(s, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_nocase(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // Digits with an optional point (at least one digit), then an optional exponent.
    size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars reports both directions with the same error and leaves value unchanged, so the
    // result has to be chosen here.
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the decimal magnitude.
        const std::string text(s);
        const size_t e = text.find_first_of("eE");
        const std::string mantissa = text.substr(0, e);
        long long exponent = 0;
        if (e != std::string::npos) {
            const std::string ex = text.substr(e + 1);
            const char* first = ex.data() + (!ex.empty() && ex[0] == '+' ? 1 : 0);
            // An exponent too long even for long long becomes half the extreme value, so adding
            // lead to it cannot overflow.
            if (std::from_chars(first, ex.data() + ex.size(), exponent).ec == std::errc::result_out_of_range)
                exponent = ex[0] == '-' ? std::numeric_limits<long long>::min() / 2
                                        : std::numeric_limits<long long>::max() / 2;
        }
        const size_t point = mantissa.find('.');
        const auto integer_digits =
            static_cast<long long>(point == std::string::npos ? mantissa.size() : point);
        const auto first_nonzero = static_cast<long long>(mantissa.find_first_of("123456789"));
        // lead is the decimal position of the first nonzero digit: 3 for "123.4", -2 for "0.001".
        // So "1e400" gives 401 and infinity, while "0.001e-400" gives -402 and zero.
        const long long lead = first_nonzero < integer_digits ? integer_digits - first_nonzero
                                                              : integer_digits - first_nonzero + 1;
        value = exponent + lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::string_view> attribute_value(std::string_view tag, std::string_view name) {
    // An empty name would be found at offset 0 forever without shortening rest.
    if (name.empty()) return std::nullopt;
    std::string_view rest = tag;
    while (true) {
        const size_t at = rest.find(name);
        if (at == std::string_view::npos) return std::nullopt;
        const char before = at == 0 ? ' ' : rest[at - 1];
        // Asking for whitespace in front keeps a search for "d" from stopping at the d of "id".
        const bool starts =
            at == 0 || before == '\t' || before == '\n' || before == '\f' || before == '\r' || before == ' ';
        const std::string_view after = rest.substr(at + name.size());
        if (starts) {
            std::string_view v = trim_start(after);
            if (!v.empty() && v[0] == '=') {
                v = trim_start(v.substr(1));
                // Only double-quoted values are taken. An empty one returns an empty view, which
                // differs from the nothing returned for an absent attribute.
                if (!v.empty() && v[0] == '"') {
                    v.remove_prefix(1);
                    const size_t close = v.find('"');
                    if (close == std::string_view::npos) return std::nullopt;
                    return v.substr(0, close);
                }
            }
        }
        rest = after;
    }
}

uint32_t length_attribute(std::string_view tag, std::string_view name) {
    const auto value = attribute_value(tag, name);
    if (!value) return 0;
    std::string_view v = *value;
    while (v.size() >= 2 && v.substr(v.size() - 2) == "px") v.remove_suffix(2);
    // "12.5px" becomes 13, as halves round away from zero; "100%" does not parse and gives 0.
    const auto number = parse_f64(v);
    return number ? saturate_u32(*number) : 0;
}

std::optional<double> parse_number(std::string_view& list) {
    while (!list.empty()) {
        // One piece: up to the next whitespace character or comma.
        size_t end = 0;
        size_t separator = 0;
        while (end < list.size()) {
            separator = list[end] == ',' ? 1 : space_at(list, end);
            if (separator != 0) break;
            size_t length = 1;
            decode_at(list, end, length);
            end += length;
        }
        const std::string_view piece = list.substr(0, end);
        // The caller's view moves past the piece and its separator, so repeated calls walk the
        // list.
        list.remove_prefix(std::min(list.size(), end + separator));
        // "0, 10" leaves an empty piece between the comma and the blank. A piece that is no number
        // is passed over as well, so nothing is returned only once the list is used up.
        if (piece.empty()) continue;
        if (auto number = parse_f64(piece)) return number;
    }
    return std::nullopt;
}

SvgCounts scan(std::string_view svg) {
    SvgCounts counts;
    // Views into `svg`, which outlives the scan.
    DistinctTexts fills;
    size_t pos = 0;
    while (true) {
        const size_t open = svg.find('<', pos);
        if (open == std::string_view::npos) break;
        const size_t close = svg.find('>', open + 1);
        // An unclosed tag ends the scan; what was counted so far is kept.
        if (close == std::string_view::npos) break;
        const std::string_view tag = svg.substr(open + 1, close - open - 1);
        pos = close + 1;

        const std::string_view name = tag_name(tag);
        if (name == "svg") {
            const auto view_box = attribute_value(tag, "viewBox");
            std::vector<double> numbers;
            if (view_box) {
                std::string_view rest = *view_box;
                while (auto n = parse_number(rest)) numbers.push_back(*n);
            }
            // Width and height are the third and fourth numbers: "0 0 640 480" gives 640 by 480.
            // Any other count falls back to the width and height attributes.
            if (numbers.size() == 4) {
                counts.width = saturate_u32(numbers[2]);
                counts.height = saturate_u32(numbers[3]);
            } else {
                counts.width = length_attribute(tag, "width");
                counts.height = length_attribute(tag, "height");
            }
        } else if (name == "path") {
            ++counts.paths;
            // A path without d still counts as a path but adds no subpaths or nodes.
            if (const auto d = attribute_value(tag, "d")) {
                const PathCounts path = path_counts(*d);
                counts.subpaths += path.moves;
                counts.nodes += path.nodes;
            }
        } else if (is_shape_element(name)) {
            // A basic shape counts as one path with one subpath and one node, however many points
            // it lists.
            ++counts.paths;
            ++counts.subpaths;
            ++counts.nodes;
        } else if (name == "linearGradient" || name == "radialGradient") {
            ++counts.gradients;
        }

        // Looked up on every tag, whatever its name. Values are compared as raw text, so "#FFF"
        // and "#fff" are two fills.
        if (const auto fill = attribute_value(tag, "fill"); fill && *fill != "none") fills.insert(*fill);
    }
    counts.fills = static_cast<uint32_t>(fills.size());
    return counts;
}

}  // namespace plx::stats
