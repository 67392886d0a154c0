/*
 * Declares the message box form of Alerts, which keeps a plain, non-owning pointer to an optional
 * parent widget.
 */
#pragma once

#include "shell/Alerts.h"

class QWidget;

// Alerts as application-modal QMessageBoxes.
class MessageBoxAlerts final : public Alerts {
public:
    explicit MessageBoxAlerts(QWidget* parent = nullptr) : m_parent(parent) {}
    int run(const Alert& alert) override;

private:
    QWidget* m_parent;
};
