#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The application's notifications: one process-wide object whose signals
// stand for the named notifications. Emitted synchronously on the posting
// thread; receivers in other threads get queued calls.
class AppEvents final : public QObject {
    Q_OBJECT

public:
    static AppEvents& shared();

signals:
    // "CustomPresetsUpdated": the user's presets were stored again.
    void customPresetsUpdated();
    // "DockDroppedFiles": image files that reached the application from
    // outside (file manager, taskbar, Open dialog), to be added to the batch.
    void dockDroppedFiles(const QList<QUrl>& urls);

private:
    explicit AppEvents(QObject* parent = nullptr);
};
