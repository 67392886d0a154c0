#pragma once
// Command line of the optimizer tool: which passes run and with which precisions.

#include <QString>
#include <QStringList>
#include <optional>

namespace optimize {

// Precisions are decimal places, already clamped to 0..8; -1 means "not given".
struct Options final {
    bool removeMetadata = false;
    bool mergePaths = false;
    bool removeHidden = false;
    bool minifyColors = false;
    bool removeEmptyAttrs = false;
    bool removeEmptyContainers = false;
    bool collapseGroups = false;
    bool removeComments = false;
    bool trimIds = false;
    bool removeTitle = false;
    bool removeDesc = false;
    bool removeUnusedDefs = false;
    bool trimXmlSpace = false;
    bool removeDefaultAttrs = false;
    bool removeXmlnsXlink = false;
    bool advancedPathRewriting = false;
    bool contextAwarePrecision = false;
    bool removeLeadingZeros = false;
    int precision = -1;
    int numericPrecision = -1;
    int coordinatePrecision = -1;
    int transformPrecision = -1;
    double polylineThreshold = 0.0;
    double smoothingTolerance = 0.0;
    bool showHelp = false;

    // The specific precisions fall back to --precision when absent.
    int coordinateDecimals() const { return coordinatePrecision >= 0 ? coordinatePrecision : precision; }
    int transformDecimals() const { return transformPrecision >= 0 ? transformPrecision : precision; }
    int numericDecimals() const { return numericPrecision >= 0 ? numericPrecision : precision; }
};

struct ParsedOptions final {
    std::optional<Options> options;
    QString error;  // one line, set when options is empty
};

ParsedOptions parseArguments(const QStringList& arguments);

QString helpText();

}  // namespace optimize
