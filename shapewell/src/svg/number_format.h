// Number text of the SVG output: fixed decimals, no exponent, trailing
// zeros and the leading zero of a fraction dropped (".5", "-.25").
#pragma once

#include <cstddef>
#include <cstdint>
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

// The text of format_number written into `buf` (at least kNumberTextMax
// chars) for the common cases (0, non-finite values, precisions 0..17 with
// value * 10^p below 2^52); returns its length, or 0 when the value needs
// format_number.
inline constexpr std::size_t kNumberTextMax = 48;
std::size_t number_text(char* buf, double value, std::optional<int32_t> precision);

// The length of that text without writing it, and whether it starts with
// "-"; 0 when number_text would return 0.
std::size_t number_length(double value, std::optional<int32_t> precision, bool& negative);

// The same text appended to `out`.
void append_number(std::string& out, double value, std::optional<int32_t> precision);

}  // namespace shapewell::svg
