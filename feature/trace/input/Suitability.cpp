/*
 * Maps each grade to a fixed identifier and to a separate display label, and turns an identifier
 * back into its grade.
 */
#include "trace/input/Suitability.h"

QString Suitability::rawValue(Grade grade) {
    switch (grade) {
        case Grade::good:
            return QStringLiteral("good");
        case Grade::fair:
            return QStringLiteral("fair");
        case Grade::poor:
            return QStringLiteral("poor");
    }
    return {};
}

// Searches through rawValue itself, so the two directions cannot drift apart; the match is exact,
// and "Good" gives nullopt.
std::optional<Suitability::Grade> Suitability::gradeFromRawValue(const QString& raw) {
    for (Grade grade : allGrades())
        if (rawValue(grade) == raw) return grade;
    return std::nullopt;
}

QString Suitability::label(Grade grade) {
    switch (grade) {
        case Grade::good:
            return QStringLiteral("Good fit");
        case Grade::fair:
            return QStringLiteral("Fair fit");
        case Grade::poor:
            return QStringLiteral("Poor fit");
    }
    return {};
}
