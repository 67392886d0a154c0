#pragma once

#include <QList>
#include <QString>
#include <optional>

// The state of one batch task. The raw value is the status text the result
// rows show.
enum class ProcessingState { queued, processing, optimizing, completed, failed };

namespace ProcessingStates {

// Every state, in declaration order.
QList<ProcessingState> all();
QString rawValue(ProcessingState state);
// Matches the five raw values exactly (case-sensitive).
std::optional<ProcessingState> fromRawValue(const QString& raw);

}  // namespace ProcessingStates
