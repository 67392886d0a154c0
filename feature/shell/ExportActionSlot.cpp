#include "shell/ExportActionSlot.h"

void ExportActionSlot::setAction(std::optional<ExportAction> action) {
    const bool had = m_action.has_value();
    m_action = std::move(action);
    if (had != m_action.has_value()) emit changed();
}

bool ExportActionSlot::perform(const std::optional<ExportProfile>& profile) const {
    if (!m_action || !m_action->perform) return false;
    // A copy: the action may replace itself while it runs.
    const ExportAction action = *m_action;
    action.perform(profile);
    return true;
}
