#pragma once

#include <QObject>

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

private:
    explicit AppEvents(QObject* parent = nullptr);
};
