/*
 * Shows an alert as a blocking message box and returns the position of the pressed button in
 * alert.buttons. exec() runs a nested event loop, so the caller goes on only after an answer.
 */
#include "shell/views/MessageBoxAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlerts::run(const Alert& alert) {
    QMessageBox box(m_parent ? m_parent : QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("Plumet"));
    box.setIcon(alert.style == Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        // The first answers yes; a second is the way out (Escape).
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(alert.buttons.at(i), role);
        if (i == 0) box.setDefaultButton(button);
        if (i == 1) box.setEscapeButton(button);
        buttons.append(button);
    }
    box.exec();
    // With two buttons, Escape gives 1. An alert without buttons gives -1, because the OK button
    // Qt then adds is not in the list.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}
