#pragma once

#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "batch/Alert.h"
class QWidget;

// An alert as a QMessageBox, window-modal on the main window.
class MessageBoxAlert final : public Alert {
public:
    explicit MessageBoxAlert(std::function<QWidget*()> window);

    void show(const Content& content, std::function<void()> closed) override;

    // The box while it is open (tests).
    QMessageBox* currentBox() const { return m_box; }

private:
    std::function<QWidget*()> m_window;
    QPointer<QMessageBox> m_box;
};
