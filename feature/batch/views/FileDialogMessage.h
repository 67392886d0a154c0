#pragma once

#include <QString>

class QFileDialog;
class QLabel;

// Puts `message` above a (non-native) file dialog's own controls, the way a
// panel's message reads. The label's object name is "message".
QLabel* addFileDialogMessage(QFileDialog* dialog, const QString& message);
