#include "svg/number_format.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace shapewell::svg {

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

// 10^0 .. 10^17, each exact, as power_of_ten gives them.
constexpr double kPowers[18] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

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

namespace {

// The common case, a rounded number whose scaled value is an integer below
// 2^52: its digits are exactly those that printing round(v * 10^p) / 10^p
// with p decimals gives (the double's error stays below half a unit of the
// last decimal), so the text is built from the integer without to_chars.
// Writes into `buf` (kNumberTextMax chars) and returns the length; 0 when
// the value needs the general path.
std::size_t scaled_integer_text(char* buf, double value, double scaled, int32_t precision) {
    constexpr double kExact = 4503599627370496.0;  // 2^52
    if (!(std::fabs(scaled) < kExact) || precision > 17) return 0;
    // round() half away from zero, by hand: below 2^52 the truncation and
    // the fraction left over are exact.
    const double a = std::fabs(scaled);
    uint64_t n = static_cast<uint64_t>(a);
    if (a - static_cast<double>(n) >= 0.5) ++n;
    if (n == 0) {
        buf[0] = '0';
        return 1;
    }
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "4041424344454647484950515253545556575859606162636465666768697071727374757677787980"
        "81828384858687888990919293949596979899";
    char digits[24];  // backwards: digits[0] is the last decimal
    int len = 0;
    while (n >= 100) {
        const uint64_t r = n % 100;
        n /= 100;
        digits[len++] = kPairs[2 * r + 1];
        digits[len++] = kPairs[2 * r];
    }
    if (n >= 10) {
        digits[len++] = kPairs[2 * n + 1];
        digits[len++] = kPairs[2 * n];
    } else {
        digits[len++] = static_cast<char>('0' + n);
    }
    int skip = 0;  // trailing zeros of the fraction
    while (skip < precision && digits[skip] == '0') ++skip;
    char* p = buf;
    if (value < 0) *p++ = '-';
    for (int i = len - 1; i >= precision; --i) *p++ = digits[i];  // integer part; "0" is dropped
    if (skip < precision) {
        *p++ = '.';
        for (int i = precision - 1; i >= skip; --i) *p++ = i < len ? digits[i] : '0';
    }
    return static_cast<std::size_t>(p - buf);
}

}  // namespace

std::size_t number_text(char* buf, double value, std::optional<int32_t> precision) {
    if (!std::isfinite(value) || value == 0.0) {
        buf[0] = '0';
        return 1;
    }
    if (precision.has_value() && *precision >= 0 && *precision <= 17)
        return scaled_integer_text(buf, value, value * kPowers[*precision], *precision);
    return 0;
}

std::size_t number_length(double value, std::optional<int32_t> precision, bool& negative) {
    negative = false;
    if (!std::isfinite(value) || value == 0.0) return 1;
    if (!precision.has_value() || *precision < 0 || *precision > 17) return 0;
    const int32_t p = *precision;
    constexpr double kExact = 4503599627370496.0;  // 2^52
    const double scaled = value * kPowers[p];
    if (!(std::fabs(scaled) < kExact)) return 0;
    const double a = std::fabs(scaled);
    uint64_t n = static_cast<uint64_t>(a);
    if (a - static_cast<double>(n) >= 0.5) ++n;
    if (n == 0) return 1;
    negative = value < 0;
    int skip = 0;  // trailing zeros of the fraction
    while (skip < p && n % 10 == 0) {
        n /= 10;
        ++skip;
    }
    // Digits of the whole rounded integer (below 2^52, so at most 16).
    static constexpr uint64_t kTens[16] = {10ull,
                                           100ull,
                                           1000ull,
                                           10000ull,
                                           100000ull,
                                           1000000ull,
                                           10000000ull,
                                           100000000ull,
                                           1000000000ull,
                                           10000000000ull,
                                           100000000000ull,
                                           1000000000000ull,
                                           10000000000000ull,
                                           100000000000000ull,
                                           1000000000000000ull,
                                           10000000000000000ull};
    int digits = skip + 1;
    for (int k = 0; k < 16 && n >= kTens[k]; ++k) ++digits;
    std::size_t length = negative ? 1 : 0;
    if (digits > p) length += static_cast<std::size_t>(digits - p);
    if (skip < p) length += 1 + static_cast<std::size_t>(p - skip);
    return length;
}

void append_number(std::string& out, double value, std::optional<int32_t> precision) {
    char buf[kNumberTextMax];
    if (const std::size_t n = number_text(buf, value, precision)) {
        out.append(buf, n);
        return;
    }
    out += format_number(value, precision);
}

std::string format_number(double value, std::optional<int32_t> precision) {
    if (!std::isfinite(value) || value == 0.0) return "0";

    std::string text;
    const bool rounded = precision.has_value() && *precision >= 0;
    double factor = rounded ? power_of_ten(static_cast<uint32_t>(*precision)) : 0.0;
    if (rounded && std::isfinite(factor) && std::isfinite(value * factor)) {
        const double v = std::round(value * factor) / factor;
        if (v == 0.0) return "0";
        text = fixed_decimals(v, *precision);
    } else {
        text = shortest_fixed(value);
    }
    trim(text);
    return text;
}

}  // namespace shapewell::svg
