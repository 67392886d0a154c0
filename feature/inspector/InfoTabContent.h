#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "inspector/TraceInfo.h"

// The rows of the inspector's Info tab, worked out from the preview's numbers.
// Counts and byte sizes follow the user's locale (`QLocale()`).
struct InfoTabContent {
    struct Row {
        enum class Style { secondary, accent };
        QString label;
        // Shown struck through before an arrow; only when it differs from
        // `current` as text.
        std::optional<QString> previous;
        QString current;
        Style style = Style::secondary;
        QString helpText;

        bool operator==(const Row& other) const = default;
    };

    struct Section {
        QString title;  // empty for the buttons' section
        QList<Row> rows;
        QString footer;

        bool operator==(const Section& other) const = default;
    };

    Section source;
    Section vector;
    // The third section: the two buttons and their note.
    QString copyTitle;
    QString copyHelp;
    QString openTitle;
    QString openHelp;
    QString buttonsFooter;

    bool operator==(const InfoTabContent& other) const = default;

    static InfoTabContent make(const TraceInfo& info, bool isProxy);

    // A count in the user's locale, grouped ("4,032").
    static QString count(qint64 value);
};
