#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

// Holds files that arrive before the main window is ready and hands them
// over, once it is, through AppEvents::dockDroppedFiles; from then on every
// list is handed over at once.
//
// Threading: GUI thread; only `shared()` may be first called anywhere.
class FileQueue final : public QObject {
    Q_OBJECT

public:
    // The process-wide queue, made on first use.
    static FileQueue& shared();

    explicit FileQueue(QObject* parent = nullptr);

    QList<QUrl> pendingFiles() const { return m_pendingFiles; }
    bool isReady() const { return m_isReady; }

    // Emits dockDroppedFiles now when ready (also for an empty list), else
    // appends to pendingFiles (duplicates kept).
    void addFiles(const QList<QUrl>& urls);
    // The same, and `answer` is told how the intake went; files held until
    // the window is ready count as taken (the window reports them).
    void addFiles(const QList<QUrl>& urls, const std::function<void(const QString& refusal)>& answer);
    // Marks ready (for good) and hands over what is pending, if anything.
    void markReady();

signals:
    void pendingFilesChanged();
    void isReadyChanged();

private:
    void setPendingFiles(QList<QUrl> files);

    QList<QUrl> m_pendingFiles;
    bool m_isReady = false;
};
