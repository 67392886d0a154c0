/*
 * Builds the process-wide notification object on first use.
 */
#include "shell/AppEvents.h"

#include <QCoreApplication>
#include <QThread>

AppEvents::AppEvents(QObject* parent) : QObject(parent) {}

AppEvents& AppEvents::shared() {
    // Lives for the whole process.
    static AppEvents* events = [] {
        auto* created = new AppEvents();
        // An object belongs to the thread that creates it, so a first call from a worker would
        // leave it there.
        if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *events;
}
