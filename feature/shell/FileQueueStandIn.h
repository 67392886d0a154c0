#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Holds opened files until the main window is ready, then hands them on
// with `dockDroppedFiles`. Stands in for the batch intake's file queue until
// the application is wired to it.
//
// Threading: GUI thread only.
class FileQueueStandIn final : public QObject {
    Q_OBJECT

public:
    explicit FileQueueStandIn(QObject* parent = nullptr) : QObject(parent) {}

    bool isReady() const { return m_ready; }
    const QList<QUrl>& pendingFiles() const { return m_pending; }

    void addFiles(const QList<QUrl>& urls);
    void markReady();

signals:
    void dockDroppedFiles(const QList<QUrl>& urls);

private:
    QList<QUrl> m_pending;
    bool m_ready = false;
};
