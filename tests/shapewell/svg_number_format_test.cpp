/*
 * Pins down the text that numbers get in the SVG output. Tables of value, precision and expected
 * text go through both format_number and append_number; the random and exhaustive tests then use
 * format_number as the reference for append_number, number_text and number_length. A length of 0
 * from number_text means that the value is left to format_number, so the random test skips the
 * text comparison there. The random generators have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "svg/number_format.h"

using shapewell::svg::format_number;

namespace {

struct NumberCase {
    double value;
    // Upper limit of decimals, not a fixed count: trailing zeros are dropped, so 3.0 at precision
    // 2 is just 3.
    std::optional<int32_t> precision;
    const char* text;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// NumberCase to be used in failure messages.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.value << " p" << (c.precision ? std::to_string(*c.precision) : std::string("none"));
}

class FormatNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumber, WritesTheExpectedText) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(format_number(c.value, c.precision), c.text) << "value " << c.value;
    // The leading M shows that append_number adds to the string and does not replace it.
    std::string appended = "M";
    shapewell::svg::append_number(appended, c.value, c.precision);
    EXPECT_EQ(appended, std::string("M") + c.text) << "value " << c.value;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// 0.125 scales to exactly 12.5, rounds away from zero to 13 and loses the zero before the point,
// which gives .13. A result that rounds to zero must lose its minus sign too.
INSTANTIATE_TEST_SUITE_P(Precision2, FormatNumber,
                         testing::Values(NumberCase{12.345, 2, "12.35"},  // 1234.5 rounds away from zero
                                         NumberCase{1.005, 2, "1"},       // 100.49999999999999
                                         NumberCase{3.0, 2, "3"}, NumberCase{0.5, 2, ".5"},
                                         NumberCase{-0.25, 2, "-.25"},
                                         NumberCase{-0.004, 2, "0"},  // rounds to -0
                                         NumberCase{100.0, 2, "100"}, NumberCase{-0.0, 2, "0"},
                                         NumberCase{0.125, 2, ".13"}, NumberCase{-0.125, 2, "-.13"},
                                         NumberCase{-12.5, 2, "-12.5"}, NumberCase{10.1, 2, "10.1"}));

// 0.25 at one decimal scales to 2.5 and goes up to 3, hence .3. Thirty decimals change nothing for
// 0.5, as no zeros are added.
INSTANTIATE_TEST_SUITE_P(OtherPrecisions, FormatNumber,
                         testing::Values(NumberCase{2.5, 0, "3"}, NumberCase{-2.5, 0, "-3"},
                                         NumberCase{3.0, 0, "3"}, NumberCase{0.25, 1, ".3"},
                                         NumberCase{0.12345, 4, ".1235"}, NumberCase{0.5, 30, ".5"},
                                         NumberCase{1234.0, 0, "1234"}));

// Without a precision: shortest round-trip text, never an exponent.
INSTANTIATE_TEST_SUITE_P(
    NoPrecision, FormatNumber,
    testing::Values(NumberCase{0.25, std::nullopt, ".25"}, NumberCase{-0.0, std::nullopt, "0"},
                    NumberCase{1e-7, std::nullopt, ".0000001"},
                    NumberCase{1e21, std::nullopt, "1000000000000000000000"},
                    NumberCase{0.1, std::nullopt, ".1"}, NumberCase{-1.5, std::nullopt, "-1.5"},
                    NumberCase{1152921504606846976.0, std::nullopt, "1152921504606847000"},  // 2^60
                    NumberCase{-1.25e-5, std::nullopt, "-.0000125"},
                    NumberCase{0.125, -1, ".125"}));  // a negative precision counts as none

// 10^p is no longer finite from p = 309 on, and value * 10^p may overflow
// for smaller p: such values are printed unrounded instead of as "nan".
INSTANTIATE_TEST_SUITE_P(HugePrecision, FormatNumber,
                         testing::Values(NumberCase{0.1, 309, ".1"}, NumberCase{1.1, 400, "1.1"},
                                         NumberCase{-0.25, 65536, "-.25"},
                                         NumberCase{0.1, std::numeric_limits<int32_t>::max(), ".1"},
                                         NumberCase{0.0, 1000, "0"}, NumberCase{1.5, 308, "1.5"}));

// Values that are not numbers would make the SVG unreadable.
INSTANTIATE_TEST_SUITE_P(NotFinite, FormatNumber,
                         testing::Values(NumberCase{kNan, 2, "0"}, NumberCase{kInf, 2, "0"},
                                         NumberCase{-kInf, std::nullopt, "0"}, NumberCase{kNan, 400, "0"}));

TEST(FormatNumberHuge, OverflowingProductPrintsAllDigitsUnrounded) {
    // 1e300 * 1e10 is infinite, so the value keeps its own digits.
    EXPECT_EQ(format_number(1e300, 10), "1" + std::string(300, '0'));
    // The shortest digits that read back as 1e300 are a single 1, and zeros fill the rest, though
    // the double itself is not exactly that power of ten.
    EXPECT_EQ(format_number(-1e300, std::nullopt), "-1" + std::string(300, '0'));
}

TEST(FormatNumberHuge, LargestDoubleWithLargePrecisionStaysFinite) {
    const double big = std::numeric_limits<double>::max();
    // At 0 the scaled value stays finite, from 2 on the product overflows, and from 309 on the
    // power of ten is infinite as well. Each way must print the 309 digits of about 1.8e308.
    for (int32_t p : {0, 2, 200, 308, 309, 100000}) {
        const std::string t = format_number(big, p);
        EXPECT_EQ(t.size(), 309u) << p;
        // Digits alone also rule out inf, nan, an exponent and a decimal point.
        EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos) << p;
    }
}

TEST(AppendNumber, MatchesFormatNumberOnRandomValues) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-8, 17);
    for (int i = 0; i < 200000; ++i) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        // Eighths are exact in binary, so ties really occur: 0.375 at two decimals scales to
        // exactly 37.5.
        if (i % 5 == 0) v = std::round(v * 8) / 8;  // exact halves and quarters
        const std::optional<int32_t> p =
            i % 7 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(rng() % 20));
        std::string appended;
        shapewell::svg::append_number(appended, v, p);
        ASSERT_EQ(appended, format_number(v, p)) << v << " p" << (p ? *p : -1);
    }
}

TEST(NumberText, WritesAndMeasuresWhatFormatNumberWrites) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-8, 17);
    char buf[shapewell::svg::kNumberTextMax];
    for (int i = 0; i < 200000; ++i) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (i % 5 == 0) v = std::round(v * 8) / 8;               // exact halves and quarters
        if (i % 11 == 0) v = std::round(v * 100) / 100 + 0.005;  // near the rounding point
        if (i % 13 == 0) v = 0.0;
        // Near 2^52 doubles run out of fraction bits. With k as the drawn power, 2^52 / 10^k - 0.5
        // scaled by k decimals lands just below that limit: for k = 2 it is about 2^52 - 50.
        if (i % 17 == 0) v = std::ldexp(1.0, 52) / std::pow(10.0, static_cast<double>(rng() % 6)) - 0.5;
        // Ranges from -1 to 18, so a negative precision, which counts as none, is drawn too.
        const std::optional<int32_t> p =
            i % 7 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(rng() % 20) - 1);
        const std::string expected = format_number(v, p);
        const size_t n = shapewell::svg::number_text(buf, v, p);
        bool negative = true;
        const size_t length = shapewell::svg::number_length(v, p, negative);
        // The two functions must also agree on 0. The -99 in the message marks a missing
        // precision, since -1 is a value drawn here.
        ASSERT_EQ(length, n) << v << " p" << (p ? *p : -99);
        if (n == 0) continue;  // left to format_number
        ASSERT_EQ(std::string(buf, n), expected) << v << " p" << (p ? *p : -99);
        EXPECT_EQ(negative, expected[0] == '-') << v;
        // Joined after another number: "," unless the text starts with "-".
        char joined[shapewell::svg::kNumberTextMax + 1];
        // The flag asks for the separator, which is why this buffer has room for one more
        // character.
        const size_t m = shapewell::svg::number_text(joined, v, p, true);
        ASSERT_EQ(std::string(joined, m), negative ? expected : "," + expected)
            << v << " p" << (p ? *p : -99);
    }
}

// Two decimals below 100 come from a table: every entry, either sign,
// exactly and just off the hundredths, against format_number and measured.
TEST(NumberText, TwoDecimalTextsMatchFormatNumber) {
    char buf[shapewell::svg::kNumberTextMax + 1];
    for (int n = 0; n < 10000; ++n)
        for (const double nudge : {0.0, 0.004, -0.004, 0.005, -0.005})
            for (const double sign : {1.0, -1.0}) {
                // With n = 0 and a nudge of -0.004 the value is a small negative that must print
                // as 0 without a sign; n = 9999 with 0.005 sits on the border to 100.
                const double v = sign * (static_cast<double>(n) / 100.0 + nudge);
                const std::string expected = format_number(v, 2);
                const size_t m = shapewell::svg::number_text(buf, v, 2);
                ASSERT_EQ(std::string(buf, m), expected) << v;
                bool negative = false;
                // Stricter than the random test: a length of 0 fails here, so each of these values
                // must be measured directly.
                ASSERT_EQ(shapewell::svg::number_length(v, 2, negative), expected.size()) << v;
                EXPECT_EQ(negative, expected[0] == '-') << v;
            }
}

}  // namespace
