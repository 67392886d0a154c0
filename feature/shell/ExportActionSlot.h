#pragma once

#include <QObject>
#include <optional>

#include "shell/ExportAction.h"

// The export action a window offers right now, or none; its File menu's
// export items follow it. Each exporting window owns one (as a child
// object, where the menu builder finds it).
//
// Threading: GUI thread only.
class ExportActionSlot final : public QObject {
    Q_OBJECT

public:
    explicit ExportActionSlot(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<ExportAction>& action() const { return m_action; }
    bool hasAction() const { return m_action.has_value(); }
    // Emits `changed` when a value appears or goes.
    void setAction(std::optional<ExportAction> action);

    // Calls the action present now, if any; true when there was one.
    bool perform(const std::optional<ExportProfile>& profile) const;

signals:
    void changed();

private:
    std::optional<ExportAction> m_action;
};
