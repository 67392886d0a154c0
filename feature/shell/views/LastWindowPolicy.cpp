/*
 * Turns off Qt's own quitting and decides at each lastWindowClosed signal instead: keepsRunning is
 * asked afresh, and quit runs when that callback is unset or returns false.
 */
#include "shell/views/LastWindowPolicy.h"

#include <QGuiApplication>

LastWindowPolicy::LastWindowPolicy(QGuiApplication& app, std::function<bool()> keepsRunning,
                                   std::function<void()> quit)
    : QObject(&app), m_keepsRunning(std::move(keepsRunning)), m_quit(std::move(quit)) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(&app, &QGuiApplication::lastWindowClosed, this, [this] {
        if (m_keepsRunning && m_keepsRunning()) return;
        if (m_quit) m_quit();
    });
}
