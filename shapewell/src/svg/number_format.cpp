/*
 * Writes doubles as short decimal text. append_number first tries number_text with a stack buffer
 * and falls back to format_number, which rounds to the wanted decimals or takes the shortest
 * round-trip digits, then trims what the value doesn't need. The result never has an exponent. A
 * table built at compile time holds ready texts for hundredths, packed into 64-bit words.
 */
#include "svg/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace shapewell::svg {

namespace detail {
namespace {

// Entry n is the text of n / 100 with its length in the top byte. For n = 1250, whole is 12 and
// fraction 50, giving "12.5" and length 4; n = 5 gives ".05". Entry 0 stays all zero, so its
// length is 0. Only two integer digits are handled, so n must stay below 10000; the text then
// takes at most 5 bytes and never reaches the length byte.
constexpr std::array<uint64_t, kTwoDecimalCount> make_two_decimal_texts() {
    std::array<uint64_t, kTwoDecimalCount> t{};
    for (uint64_t n = 1; n < kTwoDecimalCount; ++n) {
        char text[8] = {};
        int len = 0;
        const uint64_t whole = n / 100, fraction = n % 100;
        if (whole >= 10) text[len++] = static_cast<char>('0' + whole / 10);
        if (whole != 0) text[len++] = static_cast<char>('0' + whole % 10);
        if (fraction != 0) {
            text[len++] = '.';
            text[len++] = static_cast<char>('0' + fraction / 10);
            if (fraction % 10 != 0) text[len++] = static_cast<char>('0' + fraction % 10);
        }
        uint64_t entry = static_cast<uint64_t>(len) << 56;
        for (int i = 0; i < len; ++i)
            entry |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        t[n] = entry;
    }
    return t;
}

}  // namespace

// Entries are copied to memory as they are: the first char is the low byte.
static_assert(std::endian::native == std::endian::little);
constexpr std::array<uint64_t, kTwoDecimalCount> kTwoDecimalTexts = make_two_decimal_texts();

}  // namespace detail

// Squares the base once per bit of p: for p = 5 (binary 101) the result goes 10, then 10 * 10000 =
// 100000. A large p, such as 400, gives infinity, which format_number checks for.
double power_of_ten(uint32_t p) {
    double result = 1.0;
    double base = 10.0;
    while (p != 0) {
        if (p & 1u) result *= base;
        p >>= 1;
        if (p != 0) base *= base;
    }
    return result;
}

namespace {

// Room for the fixed text of any finite double besides its decimals: up to
// 309 integer digits, a sign and a point.
constexpr std::size_t kMaxTextBase = 320;

// Shortest round-trip digits, placed without an exponent: 1e300 is "1"
// and 300 zeros, 1e-7 is "0.0000001".
std::string shortest_fixed(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus sign but no plus sign, so "+03" would fail to parse.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string text;
    if (!mantissa.empty() && mantissa.front() == '-') {
        text += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    // The point goes after exponent + 1 digits: 1234.5 is "1.2345e+03", so digits "12345" split
    // after 4. For a negative exponent, zeros fill the gap: 1.25e-03 becomes "0." + "00" + "125".
    if (exponent >= 0) {
        const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            text += digits;
            text.append(int_len - digits.size(), '0');
        } else {
            text.append(digits, 0, int_len);
            text += '.';
            text.append(digits, int_len);
        }
    } else {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    }
    return text;
}

std::string fixed_decimals(double value, int decimals) {
    std::vector<char> buf(kMaxTextBase + static_cast<std::size_t>(decimals));
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    return std::string(buf.data(), res.ptr);
}

// Zeros are cut only behind a point, so "100" stays whole while "3.00" becomes "3". The leading
// zero goes last: "0.50" ends as ".5" and "-0.25" as "-.25".
void trim(std::string& text) {
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text.size() < 3) return;
    if (text.compare(0, 2, "0.") == 0) {
        text.erase(0, 1);
    } else if (text.compare(0, 3, "-0.") == 0) {
        text.erase(1, 1);
    }
}

}  // namespace

void append_number(std::string& out, double value, std::optional<int32_t> precision) {
    char buf[kNumberTextMax];
    // A length of 0 means there is no fast result, and the value goes through format_number
    // instead.
    if (const std::size_t n = number_text(buf, value, precision)) {
        out.append(buf, n);
        return;
    }
    out += format_number(value, precision);
}

std::string format_number(double value, std::optional<int32_t> precision) {
    // NaN and infinities come out as "0" too, and so does negative zero.
    if (!std::isfinite(value) || value == 0.0) return "0";

    std::string text;
    const bool rounded = precision.has_value() && *precision >= 0;
    double factor = rounded ? power_of_ten(static_cast<uint32_t>(*precision)) : 0.0;
    // A missing or negative precision asks for the shortest digits; so does a scale that
    // overflows, where rounding would yield infinity or NaN.
    if (rounded && std::isfinite(factor) && std::isfinite(value * factor)) {
        // std::round takes halves away from zero, while to_chars rounds an exact tie to even:
        // 0.125 at 2 decimals becomes 0.13 here, not 0.12.
        const double v = std::round(value * factor) / factor;
        // Small negatives round to -0.0, which would otherwise be trimmed to "-0": -0.004 at 2
        // decimals is one.
        if (v == 0.0) return "0";
        text = fixed_decimals(v, *precision);
    } else {
        text = shortest_fixed(value);
    }
    trim(text);
    return text;
}

}  // namespace shapewell::svg
