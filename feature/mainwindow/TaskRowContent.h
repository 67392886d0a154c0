#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

#include "batch/ProcessingState.h"
#include "trace/input/Suitability.h"

class ProcessingTask;

// What one row of the results list shows for a task, as texts and flags:
// title, suitability chip, status line, completed details, hint, the spoken
// summary and the hover buttons. Built afresh at every paint from the task
// and the two stored settings a row reads.
struct TaskRowContent {
    enum class StatusLine { queued, running, completed, failed, none };
    enum class Button { revectorize, preview, reveal, saveAs, remove };

    struct ButtonSpec {
        Button button;
        QString iconName;
        QString tooltip;
        QString accessibleName;
    };

    // The stored settings the row reads.
    struct Settings {
        bool autoSaveEnabled = true;
        QString conversionPreset = QStringLiteral("Balanced");
    };

    // The task's state the content was made for.
    ProcessingState state = ProcessingState::queued;
    QString title;
    bool isSVGSource = false;
    bool hasCompletedResult = false;
    bool failed = false;
    std::optional<Suitability> chip;  // shown after the title

    StatusLine statusLine = StatusLine::none;
    // Queued: "Queued"; running: "Tracing" or "Optimizing", or the wait for
    // a save location.
    QString stateText;
    // Queued with a grade other than good: the reason.
    QString queuedReason;
    // Running: when the task started (the elapsed time counts from it).
    std::optional<QDateTime> startTime;
    QString failureText;

    // Completed details.
    QString originalSizeText;
    QString vectorSizeText;
    QString sizeChangeLabel;
    bool sizeChangeTinted = false;  // smaller and the row not selected
    QString sizeChangeTooltip;      // the photo hint when larger
    QString pathCountText;          // "1,234 paths" (locale grouping), empty when none
    bool notSaved = false;
    QString notSavedTooltip;
    QString chipText;  // "Optimized" or the preset used
    QString heavyHint;

    QString statusText;  // the accessible summary
    QList<ButtonSpec> buttons;

    static TaskRowContent make(const ProcessingTask& task, bool isSelected, const Settings& settings,
                               const QLocale& locale = QLocale());

    // "Heavy result: … pieces — try the AI Art or Logo preset", or empty.
    static QString heavyResultHint(const ProcessingTask& task, const QLocale& locale = QLocale());
    // "· 1m 5s" for a task started at `start`, as seen at `now`.
    static QString elapsedText(const QDateTime& start, const QDateTime& now);
    // The phrase spoken for a state.
    static QString spokenState(ProcessingState state);

    static inline const QString notSavedDefaultTooltip =
        QStringLiteral("Auto-save failed. Use Save As\u2026 to choose a location.");
    static inline const QString waitingForSaveLocationText = QStringLiteral("Waiting for a save location");
    static constexpr qint64 heavyBytes = 2'000'000;
    static constexpr int heavyPaths = 2'000;
    static constexpr qint64 heavyMaxSourcePixels = 3'999'999;
};
