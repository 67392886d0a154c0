#pragma once
// Number reading and writing shared by every pass: locale-independent, SVG grammar.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace optimize {

// How numbers of one class are written: `decimals` < 0 keeps every digit
// (shortest text that reads back as the same double).
struct NumberStyle final {
    int decimals = -1;
    bool dropLeadingZero = false;
};

// v rounded half away from zero to `decimals` places; v itself when decimals < 0
// or when v is too large for the decimals to matter.
double roundTo(double v, int decimals);

// Plain decimal text (never an exponent), trailing zeros removed, "-0" as "0",
// and ".5" / "-.5" when the style drops leading zeros.
QString formatNumber(double v, const NumberStyle& style);

// v with `digits` significant digits (at least), plain decimal text.
QString formatSignificant(double v, int digits, bool dropLeadingZero);

// Reads one SVG number (sign, digits, fraction, exponent) at `pos`; moves `pos`
// past it. Fails without moving when no number starts there.
bool scanNumber(QStringView text, qsizetype& pos, double& value);

// Skips white space and at most one comma.
void skipSeparators(QStringView text, qsizetype& pos);

// A whole text made only of numbers separated by white space or commas.
std::optional<std::vector<double>> parseNumberList(QStringView text);

// Appends `number` to `out`, with a separator only where the grammar needs one:
// none before "-", none before "." when the previous number already has a point.
void appendNumber(QString& out, const QString& number, bool& previousWasNumber);

// One function of a transform list: name and arguments.
struct TransformOp final {
    QString name;
    std::vector<double> args;
};

std::optional<std::vector<TransformOp>> parseTransform(QStringView text);

// The 2-D affine matrix (a b c d e f) of a transform list.
struct Matrix final {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Matrix then(const Matrix& inner) const;  // this × inner
    // Largest factor by which the matrix can stretch a length.
    double maxStretch() const;
};

Matrix toMatrix(const std::vector<TransformOp>& ops);

// Translations of op i written with `translations[i]` (each op's translation is
// in the units left by the ops before it); linear factors keep six significant digits.
QString formatTransform(const std::vector<TransformOp>& ops, const std::vector<NumberStyle>& translations);

}  // namespace optimize
