/*
 * Maps each task state to its status text and back.
 */
#include "batch/ProcessingState.h"

using namespace Qt::StringLiterals;

namespace ProcessingStates {

// fromRawValue searches this list, so a new state must be added here as well.
QList<ProcessingState> all() {
    return {ProcessingState::queued, ProcessingState::processing, ProcessingState::optimizing,
            ProcessingState::completed, ProcessingState::failed};
}

QString rawValue(ProcessingState state) {
    switch (state) {
        case ProcessingState::queued:
            return u"Queued"_s;
        case ProcessingState::processing:
            return u"Processing"_s;
        case ProcessingState::optimizing:
            return u"Optimizing"_s;
        case ProcessingState::completed:
            return u"Completed"_s;
        case ProcessingState::failed:
            return u"Failed"_s;
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn about
    // a state that has no text.
    return {};
}

std::optional<ProcessingState> fromRawValue(const QString& raw) {
    for (ProcessingState state : all())
        if (rawValue(state) == raw) return state;
    return std::nullopt;
}

}  // namespace ProcessingStates
