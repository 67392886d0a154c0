// Number text of the SVG output: fixed decimals, no exponent, trailing
// zeros and the leading zero of a fraction dropped (".5", "-.25").
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace shapewell::svg {

// 10^p as a double by repeated squaring; infinite from p = 309 on.
double power_of_ten(uint32_t p);

// With a precision p: round(value * 10^p) / 10^p (half away from zero),
// printed with p decimals and then trimmed; 0 and -0 give "0".
// Without one (or with a negative one): the shortest text that reads back
// as the same double, never in exponent form.
// When 10^p or value * 10^p is not finite the value stays unrounded and is
// printed in the shortest form. NaN and infinities print as "0", so the
// output is always a valid SVG number.
std::string format_number(double value, std::optional<int32_t> precision);

inline constexpr std::size_t kNumberTextMax = 48;

// Inline below: the path writer measures every candidate command with these.
namespace detail {

// 10^0 .. 10^17, each exact, as power_of_ten gives them.
inline constexpr double kPowers[18] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                       1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// Scaled values below it are whole or have an exact fraction.
inline constexpr double kExactScaled = 4503599627370496.0;  // 2^52

// round(a) for 0 <= a < kExactScaled, half up: there the truncation and the
// fraction left over are exact. Selected, not branched on the fraction.
inline uint64_t round_magnitude(double a) {
    const auto n = static_cast<uint64_t>(static_cast<int64_t>(a));
    return n + (a - static_cast<double>(n) >= 0.5 ? 1 : 0);
}

// 10^0 .. 10^19 as integers.
inline constexpr uint64_t kIntPowers[20] = {1ull,
                                            10ull,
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
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859606162636465666768697071727374757677787980"
    "81828384858687888990919293949596979899";

// Decimal digits of n > 0: (bits * 1233) >> 12 is floor(bits * log10 2),
// the count or one less, and 10^estimate settles which.
inline int digit_count(uint64_t n) {
    const int estimate = (std::bit_width(n) * 1233) >> 12;
    return estimate + (n >= kIntPowers[estimate] ? 1 : 0);
}

// The last `count` digits of n (leading zeros included) written so that
// they end just before `end`.
inline void put_digits(char* end, uint64_t n, int count) {
    for (; count >= 2; count -= 2) {
        const uint64_t r = n % 100;
        n /= 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * r, 2);
    }
    if (count != 0) *--end = static_cast<char>('0' + n % 10);
}

// Texts of n / 100 for 0 < n < 10000 with two decimals, trimmed as
// format_number trims them ("12.3", ".05", "7"): the chars in the low
// bytes, the length in the top one. Relative path numbers are mostly
// within +-100, and one load writes each.
inline constexpr uint64_t kTwoDecimalCount = 10000;
extern const std::array<uint64_t, kTwoDecimalCount> kTwoDecimalTexts;

// The common case, a rounded number whose scaled value is an integer below
// 2^52: its digits are exactly those that printing round(v * 10^p) / 10^p
// with p decimals gives (the double's error stays below half a unit of the
// last decimal), so the text is built from the integer without to_chars:
// its whole part, then its fraction without trailing zeros. With `comma`,
// a "," goes before a text that does not start with "-".
// Writes into `buf` (kNumberTextMax chars; its first ten may be written
// even where the text is shorter) and returns the length; 0 when the value
// needs the general path.
inline std::size_t scaled_integer_text(char* buf, double value, double scaled, int32_t precision,
                                       bool comma = false) {
    if (!(std::fabs(scaled) < kExactScaled) || precision > 17) return 0;
    const uint64_t n = round_magnitude(std::fabs(scaled));  // round() half away from zero
    char* p = buf;
    if (n == 0) {
        if (comma) *p++ = ',';
        *p++ = '0';
        return static_cast<std::size_t>(p - buf);
    }
    if (value < 0)
        *p++ = '-';
    else if (comma)
        *p++ = ',';
    if (precision == 2 && n < kTwoDecimalCount) {
        // All eight bytes are copied; the ones past the text are scratch.
        const uint64_t entry = kTwoDecimalTexts[n];
        std::memcpy(p, &entry, sizeof entry);
        return static_cast<std::size_t>(p - buf) + static_cast<std::size_t>(entry >> 56);
    }
    // Two decimals, the usual precision, divide by a constant.
    uint64_t whole, fraction;
    if (precision == 2) {
        whole = n / 100;
        fraction = n % 100;
    } else {
        whole = n / kIntPowers[precision];
        fraction = n % kIntPowers[precision];
    }
    if (whole != 0) {  // "0" is dropped
        const int digits = digit_count(whole);
        p += digits;
        put_digits(p, whole, digits);
    }
    if (fraction != 0) {
        int digits = precision;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        *p++ = '.';
        p += digits;
        put_digits(p, fraction, digits);
    }
    return static_cast<std::size_t>(p - buf);
}

}  // namespace detail

// The text of format_number written into `buf` (at least kNumberTextMax
// chars) for the common cases (0, non-finite values, precisions 0..17 with
// value * 10^p below 2^52); returns its length, or 0 when the value needs
// format_number. With `comma`, a "," goes before a text that does not
// start with "-", as numbers of a path command are joined.
inline std::size_t number_text(char* buf, double value, std::optional<int32_t> precision,
                               bool comma = false) {
    if (!std::isfinite(value) || value == 0.0) {
        char* p = buf;
        if (comma) *p++ = ',';
        *p++ = '0';
        return static_cast<std::size_t>(p - buf);
    }
    if (precision.has_value() && *precision >= 0 && *precision <= 17)
        return detail::scaled_integer_text(buf, value, value * detail::kPowers[*precision], *precision,
                                           comma);
    return 0;
}

// The length of that text without writing it, and whether it starts with
// "-"; 0 when number_text would return 0.
inline std::size_t number_length(double value, std::optional<int32_t> precision, bool& negative) {
    negative = false;
    if (!std::isfinite(value) || value == 0.0) return 1;
    if (!precision.has_value() || *precision < 0 || *precision > 17) return 0;
    const int32_t p = *precision;
    const double scaled = value * detail::kPowers[p];
    if (!(std::fabs(scaled) < detail::kExactScaled)) return 0;
    uint64_t n = detail::round_magnitude(std::fabs(scaled));
    if (n == 0) return 1;
    negative = value < 0;
    if (p == 2 && n < detail::kTwoDecimalCount)
        return (negative ? 1 : 0) + static_cast<std::size_t>(detail::kTwoDecimalTexts[n] >> 56);
    int skip = 0;  // trailing zeros of the fraction
    while (skip < p && n % 10 == 0) {
        n /= 10;
        ++skip;
    }
    // Digits of the whole rounded integer (below 2^52, so at most 16), from
    // its bit width without a loop: the measured numbers alternate between
    // coordinates and short offsets, and a loop's exit would be guessed wrong.
    // (bits * 1233) >> 12 is floor(bits * log10 2): the digit count or one
    // less; comparing with 10^estimate (an exact double) settles which.
    const int estimate = (std::bit_width(n) * 1233) >> 12;
    const int digits = skip + estimate + (static_cast<double>(n) >= detail::kPowers[estimate] ? 1 : 0);
    std::size_t length = negative ? 1 : 0;
    if (digits > p) length += static_cast<std::size_t>(digits - p);
    if (skip < p) length += 1 + static_cast<std::size_t>(p - skip);
    return length;
}

// The same text appended to `out`.
void append_number(std::string& out, double value, std::optional<int32_t> precision);

}  // namespace shapewell::svg
