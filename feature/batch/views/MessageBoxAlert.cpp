/*
 * Builds a new QMessageBox for an alert, asking for its parent window at that moment, and returns
 * at once; the caller hears of the closing through its callback.
 */
#include "batch/views/MessageBoxAlert.h"

#include <QMessageBox>
#include <QPushButton>

MessageBoxAlert::MessageBoxAlert(std::function<QWidget*()> window) : m_window(std::move(window)) {}

void MessageBoxAlert::show(const Content& content, std::function<void()> closed) {
    QWidget* parent = m_window ? m_window() : nullptr;
    auto* box = new QMessageBox(parent);
    switch (content.style) {
        case Style::informational:
            box->setIcon(QMessageBox::Information);
            break;
        case Style::warning:
            box->setIcon(QMessageBox::Warning);
            break;
        case Style::critical:
            box->setIcon(QMessageBox::Critical);
            break;
    }
    box->setText(content.messageText);
    box->setInformativeText(content.informativeText);
    box->addButton(content.buttonTitle, QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) box->setWindowModality(Qt::WindowModal);
    // A QPointer, so it turns null by itself once WA_DeleteOnClose has deleted the box.
    m_box = box;
    // `finished` comes whether the user presses the button or Escape; an empty callback is
    // allowed.
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] {
        if (closed) closed();
    });
    box->open();
}
