/*
 * Turns a task, the selection flag and two settings into one flat row of texts, flags and button
 * specs. make() first takes the completed result, if there is one, and the title, size details,
 * summary and buttons all branch on it, while a switch on the state fills the status line in
 * between. Later steps read fields set earlier: the chip must be decided before the queued reason
 * and the summary, and the title before the summary. Nothing is kept between calls.
 */
#include "mainwindow/TaskRowContent.h"

#include <QFileInfo>
#include <QKeySequence>

#include "batch/ByteCountText.h"
#include "batch/ProcessingTask.h"
#include "batch/SizeChange.h"
#include "mainwindow/FormatDuration.h"
#include "mainwindow/RefusalNotice.h"
#include "trace/errors/FailedConversion.h"

using namespace Qt::StringLiterals;

namespace {

const QString middleDot = u"\u00B7"_s;

// Goes by the name alone, in either letter case: "Logo.SVG" counts, and the contents are not
// looked at.
bool isSVG(const QUrl& url) {
    return QFileInfo(url.path()).suffix().toLower() == u"svg"_s;
}

QString lastComponent(const QUrl& url) {
    return QFileInfo(url.path()).fileName();
}

// completeBaseName cuts at the last dot only, so "logo.v2.png" becomes "logo.v2.svg".
QString svgNameFor(const QUrl& original) {
    return QFileInfo(original.path()).completeBaseName() + u".svg"_s;
}

QString gradePhrase(Suitability::Grade grade) {
    return Suitability::label(grade);
}

}  // namespace

QString TaskRowContent::spokenState(ProcessingState state) {
    return ProcessingStates::rawValue(state);
}

QString TaskRowContent::elapsedText(const QDateTime& start, const QDateTime& now) {
    // 65,000 ms between the two become 65.0 seconds; fractions are passed on to formatDuration.
    const double seconds = double(start.msecsTo(now)) / 1000.0;
    return middleDot + u" "_s + formatDuration(seconds);
}

QString TaskRowContent::heavyResultHint(const ProcessingTask& task, const QLocale& locale) {
    // Must come first, as the result is dereferenced right below.
    if (task.state() != ProcessingState::completed || !task.result()) return {};
    const ProcessedImage& result = *task.result();
    // An unknown path count gives no hint, and the check also guards the dereferences of pathCount
    // that follow.
    if (isSVG(task.sourceURL()) || !result.pathCount) return {};
    // Either limit is enough and both are exclusive: 2,000 paths in 2,000,000 bytes is not heavy,
    // 2,001 paths in a small file is.
    if (!(result.vectorSize > heavyBytes || *result.pathCount > heavyPaths)) return {};
    // A source of unknown size gets no hint. The limit itself still does, so a 2000 x 2000 image,
    // at 4,000,000 pixels, is one pixel too large.
    if (!task.sourcePixelCount() || *task.sourcePixelCount() > heavyMaxSourcePixels) return {};
    const auto& grade = task.suitability();
    const bool weakGrade = grade && grade->grade != Suitability::Grade::good;
    // A weak grade earns the hint whatever the preset was; with a good or missing grade it takes a
    // trace with Balanced.
    if (!weakGrade && result.usedPreset != u"Balanced"_s) return {};
    return u"Heavy result: "_s + locale.toString(*result.pathCount) +
           u" pieces \u2014 try the AI Art or Logo preset"_s;
}

TaskRowContent TaskRowContent::make(const ProcessingTask& task, bool isSelected, const Settings& settings,
                                    const QLocale& locale) {
    TaskRowContent row;
    row.state = task.state();
    // The conditional yields a temporary, which the const reference keeps alive to the end of
    // make(). In a state other than completed it is empty, whatever result the task may hold.
    const std::optional<ProcessedImage>& completed =
        task.state() == ProcessingState::completed ? task.result() : std::optional<ProcessedImage>();
    row.hasCompletedResult = completed.has_value();
    row.isSVGSource = isSVG(task.sourceURL());
    row.failed = task.state() == ProcessingState::failed;
    // Names as they are: a newline in one shows escaped, on the one line.
    if (completed)
        row.title = RefusalNotice::escapedControls(completed->savedPath ? lastComponent(*completed->savedPath)
                                                                        : svgNameFor(completed->originalURL));
    else
        row.title = RefusalNotice::escapedControls(task.fileName());
    // The fit of an image that is converted or on its way; a refused or
    // failed one has none.
    const bool converting = task.state() == ProcessingState::queued || task.isInProgress() || completed;
    if (task.suitability() && !row.isSVGSource && converting) row.chip = task.suitability();

    switch (task.state()) {
        case ProcessingState::queued:
            row.statusLine = StatusLine::queued;
            row.stateText = u"Queued"_s;
            // Reads the chip, not the task, so an SVG source, which gets no chip, shows no reason
            // either.
            if (row.chip && row.chip->grade != Suitability::Grade::good) row.queuedReason = row.chip->reason;
            break;
        case ProcessingState::processing:
        case ProcessingState::optimizing:
            row.statusLine = StatusLine::running;
            if (task.awaitsSaveLocation()) {
                // Nothing runs while the user is asked where files go.
                row.stateText = waitingForSaveLocationText;
                // Leaves before startTime is set, so a waiting row has no start to count elapsed
                // time from.
                break;
            }
            row.stateText = task.state() == ProcessingState::processing ? u"Tracing"_s : u"Optimizing"_s;
            row.startTime = task.startTime();
            break;
        case ProcessingState::completed:
            // A completed state without a result gets no status line; the details below are
            // skipped for it as well.
            row.statusLine = completed ? StatusLine::completed : StatusLine::none;
            break;
        case ProcessingState::failed:
            row.statusLine = StatusLine::failed;
            row.failureText =
                FailedConversion(task.sourceURL(), task.error(), settings.conversionPreset).userMessage();
            break;
    }

    if (completed) {
        const SizeChange change(completed->originalSize, completed->vectorSize);
        row.originalSizeText = ByteCountText::file(completed->originalSize);
        row.vectorSizeText = ByteCountText::file(completed->vectorSize);
        row.sizeChangeLabel = change.label();
        row.sizeChangeTinted = change.isSmaller() && !isSelected;
        if (change.isLarger()) row.sizeChangeTooltip = SizeChange::photoHint();
        // A count of zero is treated like an unknown one and leaves the text empty.
        if (completed->pathCount && *completed->pathCount >= 1)
            row.pathCountText = locale.toString(*completed->pathCount) + u" paths"_s;
        // A failed later save (a rewrite, a save from the preview) is said
        // too, though an older file of this task exists.
        row.notSaved = (!completed->savedPath && settings.autoSaveEnabled) ||
                       (completed->savedPath && completed->saveError);
        // The task's own error wins over the stock text. With auto-save off and no saved path the
        // row is not marked at all.
        if (row.notSaved) row.notSavedTooltip = completed->saveError.value_or(notSavedDefaultTooltip);
        row.chipText = row.isSVGSource ? u"Optimized"_s : completed->usedPreset;
        row.heavyHint = heavyResultHint(task, locale);

        row.statusText = row.title + u", "_s + row.originalSizeText + u" to "_s + row.vectorSizeText +
                         u", "_s + change.accessibilityLabel();
        // Plain digits here, against the grouped number on the row: "1234 paths" where an English
        // locale shows "1,234 paths".
        if (completed->pathCount && *completed->pathCount >= 1)
            row.statusText += u", "_s + QString::number(*completed->pathCount) + u" paths"_s;
    } else {
        row.statusText =
            row.title + u", "_s +
            (row.statusLine == StatusLine::running && task.awaitsSaveLocation() ? waitingForSaveLocationText
                                                                                : spokenState(task.state()));
    }
    if (row.chip) row.statusText += u". "_s + gradePhrase(row.chip->grade) + u": "_s + row.chip->reason;

    if (completed) {
        const QString shortcut = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
        row.buttons.append({Button::revectorize, u"view-refresh"_s,
                            u"Trace again with the current preset (%1)"_s.arg(shortcut), u"Re-vectorize"_s});
        row.buttons.append(
            {Button::preview, u"view-preview"_s, u"Open the comparison preview"_s, u"Preview"_s});
        // Reveal needs a file to point at, so it is offered only when the result has a saved path.
        if (completed->savedPath)
            row.buttons.append({Button::reveal, u"folder"_s, u"Show the file in File Manager"_s,
                                u"Reveal in File Manager"_s});
        row.buttons.append(
            {Button::saveAs, u"document-save-as"_s, u"Save a copy to another location"_s, u"Save As"_s});
    }
    // The one button every row gets: a queued or failed task has a list of just this one, and it
    // comes last after the others on a completed row.
    row.buttons.append(
        {Button::remove, u"window-close"_s,
         task.isInProgress() ? u"Cancel and remove from the list"_s : u"Remove from the list"_s,
         u"Remove"_s});
    return row;
}
