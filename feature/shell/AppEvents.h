#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

// The application's notifications: one process-wide object whose signals
// stand for the named notifications. Emitted synchronously on the posting
// thread; receivers in other threads get queued calls.
class AppEvents final : public QObject {
    Q_OBJECT

public:
    static AppEvents& shared();

    // Told once how an intake went: why none of its items could be added,
    // or empty when some were.
    using IntakeAnswer = std::function<void(const QString& refusal)>;

signals:
    // "CustomPresetsUpdated": the user's presets were stored again.
    void customPresetsUpdated();
    // "DockDroppedFiles": image files that reached the application from
    // outside (file manager, taskbar, Open dialog), to be added to the batch.
    void dockDroppedFiles(const QList<QUrl>& urls);
    // The same for a later launch that waits to learn whether any of them
    // could be added (connect directly: the answer is no Qt type).
    void dockDroppedFilesAnswered(const QList<QUrl>& urls, const AppEvents::IntakeAnswer& answer);

private:
    explicit AppEvents(QObject* parent = nullptr);
};
