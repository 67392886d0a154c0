/*
 * Ends the sheet along one of two paths: a button's answer(), or a list that runs empty in
 * setTasks(). Both set m_answered before they call out, so the held batch gets one reply at most.
 * Callbacks that were not set are skipped.
 */
#include "mainwindow/SuitabilityWarningSheetModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

SuitabilityWarningSheetModel::SuitabilityWarningSheetModel(QList<ProcessingTaskPtr> tasks,
                                                           Callbacks callbacks, QObject* parent)
    : QObject(parent), m_tasks(std::move(tasks)), m_callbacks(std::move(callbacks)) {}

QString SuitabilityWarningSheetModel::title(int count) {
    return count == 1 ? u"This image won't trace well"_s : u"Some of these images won't trace well"_s;
}

int SuitabilityWarningSheetModel::listMaxHeight(int count) {
    // Three tasks give 3 * 56 + 8 = 176, nine stop at 5 * 56 + 8 = 288, and a negative count is
    // taken as zero and gives 8.
    return std::min(std::max(count, 0), visibleRows) * rowHeight + 8;
}

QString SuitabilityWarningSheetModel::reason(const ProcessingTask& task) {
    const auto suitability = task.suitability();
    return suitability ? suitability->reason : QString();
}

void SuitabilityWarningSheetModel::setTasks(QList<ProcessingTaskPtr> tasks) {
    if (m_answered || tasks == m_tasks) return;
    m_tasks = std::move(tasks);
    emit tasksChanged();
    if (!m_tasks.isEmpty()) return;
    // Set before the callbacks, so that an answer() made while the sheet closes does nothing.
    // onSuppress is not called on this path, even when the box is ticked.
    m_answered = true;
    if (m_callbacks.close) m_callbacks.close();
    if (m_callbacks.onConvertAnyway) m_callbacks.onConvertAnyway();
}

void SuitabilityWarningSheetModel::setStopWarning(bool on) {
    if (on == m_stopWarning) return;
    m_stopWarning = on;
    emit stopWarningChanged();
}

void SuitabilityWarningSheetModel::answer(Answer answer) {
    if (m_answered) return;
    m_answered = true;
    if (m_stopWarning && m_callbacks.onSuppress) m_callbacks.onSuppress();
    if (m_callbacks.close) m_callbacks.close();
    const auto& reply = answer == Answer::skip ? m_callbacks.onSkip : m_callbacks.onConvertAnyway;
    if (reply) reply();
}
