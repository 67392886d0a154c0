/*
 * Doubles are laid out by hand from the shortest round-trip digits that std::to_chars gives, and
 * integers go straight through QString, so no locale takes part.
 */
#include "settings/ToolNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

QString toolIntegerText(qint64 value) {
    return QString::number(value);
}

QString toolDoubleText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Negative zero compares equal to 0.0, so only signbit can tell them apart.
    if (value == 0.0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form: "d.ddde±xx".
    char buffer[64];
    // The longest output, such as "-1.7976931348623157e+308", takes 24 characters, so the buffer
    // always suffices and the error code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const std::size_t ePosition = scientific.find('e');
    std::string mantissa = scientific.substr(0, ePosition);
    const int exponent = std::atoi(scientific.c_str() + ePosition + 1);

    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);

    std::string text;
    // The exponent is the power of ten of the first digit: 0.00001 has -5 and becomes "1e-05".
    if (exponent < -4 || exponent >= 16) {
        text = digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        text += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10) text += "0";
        text += std::to_string(magnitude);
    } else if (exponent >= 0) {
        const std::size_t integerDigits = std::size_t(exponent) + 1;
        if (digits.size() <= integerDigits) {
            // 1500 arrives as digits "15" with exponent 3: four integer digits, so two zeros are
            // added, giving "1500.0".
            text = digits + std::string(integerDigits - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    } else {
        // 0.005 has digit "5" and exponent -3, so two zeros go between the point and the digit.
        text = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    return QString::fromLatin1(sign + text);
}
