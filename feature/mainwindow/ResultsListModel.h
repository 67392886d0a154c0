#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include "batch/ProcessingTask.h"

class AsyncImageProcessingQueue;

// The results list's model and logic: one row per task of the queue, in
// queue order; the context menu for a set of task ids; the keys and the two
// window shortcuts; opening previews; selecting the newest finished result.
// The selection itself lives with the main window (a set of task ids that may
// hold ids whose task is gone); the list reads and writes it through hooks.
//
// A change of one task emits dataChanged for its row only.
//
// Threading: GUI thread only.
class ResultsListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { TaskRole = Qt::UserRole + 1, TaskIdRole, StatusTextRole };

    // What the list hands on. Empty hooks do nothing; `remove` and
    // `removeSelected` fall back to removing from the queue.
    struct Hooks {
        std::function<QSet<QUuid>()> selection;
        std::function<void(const QSet<QUuid>&)> setSelection;
        std::function<void(const ProcessingTaskPtr&)> onReprocess;
        std::function<void(const ProcessingTaskPtr&)> onReoptimize;
        std::function<void()> onReprocessAll;
        // The window-opening action for "preview".
        std::function<void(const QUuid&)> openPreviewWindow;
        // Per-result actions.
        std::function<void(const QUuid&)> quickLook;
        std::function<void(const QUrl&)> revealInFileManager;
        std::function<void(const ProcessingTaskPtr&)> saveAs;
        std::function<void(const ProcessingTaskPtr&)> copySVGCode;
        std::function<void(const ProcessingTaskPtr&)> remove;
        std::function<void(const QList<ProcessingTaskPtr>&)> reprocessSelected;
        std::function<void(const QList<ProcessingTaskPtr>&, const QSet<QUuid>&)> removeSelected;
    };

    enum class Action {
        preview,
        quickLook,
        reprocess,
        reoptimize,
        reveal,
        saveAs,
        copySVGCode,
        remove,
        reprocessSelected,
        removeSelected,
    };

    // One line of the context menu; a separator has no action. An entry
    // acts on what it captured when the menu was built.
    struct MenuEntry {
        bool separator = false;
        QString text;
        Action action = Action::remove;
        ProcessingTaskPtr task;
        QList<ProcessingTaskPtr> tasks;
        QSet<QUuid> ids;
        QUrl url;
    };

    explicit ResultsListModel(AsyncImageProcessingQueue& queue, QObject* parent = nullptr);

    Hooks& hooks() { return m_hooks; }
    AsyncImageProcessingQueue& queue() const { return m_queue; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    ProcessingTaskPtr taskAt(int row) const;
    ProcessingTaskPtr taskWithId(const QUuid& id) const;

    QSet<QUuid> selection() const;
    void setSelection(const QSet<QUuid>& ids);

    // The ids a context menu opened on `clickedRow` is for (-1: empty space).
    QSet<QUuid> menuTargets(int clickedRow) const;
    QList<MenuEntry> contextMenu(const QSet<QUuid>& ids) const;
    void perform(const MenuEntry& entry);

    // Double-click on rows.
    void primaryAction(const QSet<QUuid>& ids);
    void openPreview(const QUuid& id);
    // Space and Return: act on one selected id. Both are always handled.
    void quickLookSelection();
    void openPreviewOfSelection();
    // Delete, Backspace and Ctrl+Delete.
    bool canDeleteSelection() const { return !selection().isEmpty(); }
    void deleteSelection();
    // Ctrl+R.
    bool canRevectorize() const;
    void revectorizeSelection();
    // Run on every change of the completed count.
    void selectLatestCompleted(qint64 before, qint64 after);

    // The row's own buttons.
    void removeTask(const ProcessingTaskPtr& task);

    // Saves or exports one finished result through the shared export panels
    // and coordinator (ResultActions::exportTask); the list and the rows
    // share it. The future holds the text of a "Save Error", if any.
    static QFuture<std::optional<QString>> exportTask(const ProcessingTaskPtr& task,
                                                      AsyncImageProcessingQueue& queue);

private:
    void tasksChanged();
    void watch(const ProcessingTaskPtr& task);
    void taskChanged(ProcessingTask* task);
    void reindex();
    QList<ProcessingTaskPtr> tasksIn(const QSet<QUuid>& ids) const;

    AsyncImageProcessingQueue& m_queue;
    Hooks m_hooks;
    QList<ProcessingTaskPtr> m_rows;
    QHash<const ProcessingTask*, int> m_rowOf;
    qint64 m_completedCount = 0;
};

Q_DECLARE_METATYPE(ProcessingTaskPtr)
