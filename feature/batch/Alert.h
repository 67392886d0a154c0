#pragma once

#include <QString>
#include <functional>

// A message box with one button. The real one is a QMessageBox in the views;
// tests script their own.
//
// Threading: GUI thread only.
class Alert {
public:
    enum class Style { informational, warning, critical };

    struct Content {
        QString messageText;
        QString informativeText;
        QString buttonTitle;
        Style style = Style::informational;
    };

    virtual ~Alert() = default;

    // Shows the alert and returns at once; `closed` runs exactly once, later,
    // on the GUI thread, when the user has dismissed it.
    virtual void show(const Content& content, std::function<void()> closed) = 0;
};
