#pragma once

#include <QObject>
#include <functional>

class QGuiApplication;

// Closing the last window leaves the application running only while
// something else still reaches it (a visible tray icon); otherwise it quits.
// Installs itself on `app` (which must not quit on its own).
//
// Threading: GUI thread only.
class LastWindowPolicy final : public QObject {
    Q_OBJECT

public:
    LastWindowPolicy(QGuiApplication& app, std::function<bool()> keepsRunning, std::function<void()> quit);

private:
    std::function<bool()> m_keepsRunning;
    std::function<void()> m_quit;
};
