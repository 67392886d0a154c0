#pragma once

#include <QString>
#include <QStringList>

// Modal alerts, behind an interface so that tests can script the answers.
// The application's implementation uses QMessageBox.
//
// Threading: GUI thread only.
class Alerts {
public:
    enum class Style { warning, informational };
    struct Alert {
        QString message;
        QString informativeText;
        Style style = Style::warning;
        // In order; the first is the default button.
        QStringList buttons;
    };

    virtual ~Alerts() = default;
    // Shows the alert and returns once it is dismissed: the index of the
    // chosen button, or -1 when it was closed otherwise.
    virtual int run(const Alert& alert) = 0;
};
