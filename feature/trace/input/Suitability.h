#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// How well an image will trace, with one sentence for the user.
struct Suitability {
    enum class Grade { good, fair, poor };

    Grade grade = Grade::good;
    double coverageTop32 = 1.0;       // share of counted pixels in the 32 fullest colour cells
    std::int64_t distinctColors = 0;  // colour cells holding at least one counted pixel
    QString reason;

    static QList<Grade> allGrades() { return {Grade::good, Grade::fair, Grade::poor}; }
    static QString rawValue(Grade grade);
    static std::optional<Grade> gradeFromRawValue(const QString& raw);
    static QString label(Grade grade);

    bool operator==(const Suitability&) const = default;
};
