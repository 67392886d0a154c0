#pragma once

#include <QString>
#include <QtGlobal>

// How the size of an SVG compares with the size of its source file, worded
// for the result rows and the inspector.
class SizeChange final {
public:
    enum class Kind { smaller, larger, aboutTheSame };

    static SizeChange smaller(int percent) { return SizeChange(Kind::smaller, percent); }
    static SizeChange larger(int percent) { return SizeChange(Kind::larger, percent); }
    static SizeChange aboutTheSame() { return SizeChange(Kind::aboutTheSame, 0); }

    // Below 2 % difference (or an empty source) is about the same; otherwise
    // the rounded percentage, capped at 99 unless the SVG is empty.
    SizeChange(qint64 originalSize, qint64 vectorSize);

    Kind kind() const { return m_kind; }
    // The percentage of `smaller` and `larger`; 0 for `aboutTheSame`.
    int percent() const { return m_percent; }
    bool isSmaller() const { return m_kind == Kind::smaller; }
    bool isLarger() const { return m_kind == Kind::larger; }

    QString label() const;
    QString accessibilityLabel() const;

    static QString photoHint();

    bool operator==(const SizeChange&) const = default;

private:
    SizeChange(Kind kind, int percent) : m_kind(kind), m_percent(percent) {}

    Kind m_kind = Kind::aboutTheSame;
    int m_percent = 0;
};
