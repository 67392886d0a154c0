/*
 * Maps each failure kind to its English sentence, which the constructor hands to PipelineError as
 * the description. Only the first two kinds append `message`; for the others it is ignored.
 */
#include "trace/errors/VectorizationError.h"

QString VectorizationError::describe(Kind kind, const QString& message) {
    switch (kind) {
        case Kind::shapewellFailed:
            return QStringLiteral("Vector tracing failed: ") + message;
        case Kind::requiresPreprocessing:
            return QStringLiteral("Image requires preprocessing: ") + message;
        case Kind::invalidImage:
            return QStringLiteral("The selected file is not a valid image");
        case Kind::shapewellNotFound:
            return QStringLiteral("Vector tracing engine not found");
        case Kind::outputNotFound:
            return QStringLiteral("Failed to generate output file");
        case Kind::noSubjectFound:
            return QStringLiteral("No clear subject was found in this image");
    }
    // Only a value outside the enumerators gets this far.
    return {};
}
