/*
 * Presents the queue's tasks as a flat list and turns menu, key and selection actions into calls
 * on the queue or on hooks. m_rows is the model's own copy of the queue's list; tasksChanged()
 * compares the two and reports the difference as insertions, removals or a reset. m_rowOf maps
 * each task to its row, so a change signal from a task can be passed on as dataChanged. The
 * selection is not held here but read and written through hooks. Menu entries carry their tasks
 * with them, from contextMenu() to perform().
 */
#include "mainwindow/ResultsListModel.h"

#include "batch/AsyncImageProcessingQueue.h"
#include "mainwindow/RefusalNotice.h"
#include "mainwindow/TaskRowContent.h"

using namespace Qt::StringLiterals;

ResultsListModel::ResultsListModel(AsyncImageProcessingQueue& queue, QObject* parent)
    : QAbstractListModel(parent), m_queue(queue) {
    m_rows = m_queue.tasks();
    reindex();
    for (const ProcessingTaskPtr& task : std::as_const(m_rows)) watch(task);
    m_completedCount = m_queue.completedCount();
    connect(&m_queue, &AsyncImageProcessingQueue::tasksChanged, this, &ResultsListModel::tasksChanged);
    connect(&m_queue, &AsyncImageProcessingQueue::completedCountChanged, this, [this] {
        const qint64 now = m_queue.completedCount();
        // exchange() stores the new count before the selection hook runs and passes on the old
        // one: going from 2 to 3 calls with (2, 3).
        selectLatestCompleted(std::exchange(m_completedCount, now), now);
    });
}

int ResultsListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: items have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ResultsListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ProcessingTaskPtr& task = m_rows.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            // Escaped so that a newline in a file name cannot break the row.
            return RefusalNotice::escapedControls(task->fileName());
        case TaskRole:
            return QVariant::fromValue(task);
        case TaskIdRole:
            return task->id();
        case StatusTextRole:
        case Qt::AccessibleTextRole:
            return TaskRowContent::make(*task, selection().contains(task->id()), {}).statusText;
        default:
            return {};
    }
}

QHash<int, QByteArray> ResultsListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(TaskRole, "task");
    names.insert(TaskIdRole, "taskId");
    names.insert(StatusTextRole, "statusText");
    return names;
}

ProcessingTaskPtr ResultsListModel::taskAt(int row) const {
    // A row outside the list gives a null task, which menuTargets() relies on for clicks below the
    // last row.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : ProcessingTaskPtr();
}

ProcessingTaskPtr ResultsListModel::taskWithId(const QUuid& id) const {
    // Searches the queue's list, not the m_rows copy.
    for (const ProcessingTaskPtr& task : m_queue.tasks())
        if (task->id() == id) return task;
    return {};
}

QSet<QUuid> ResultsListModel::selection() const {
    // Without a hook nothing counts as selected, so the actions on the selection find no tasks.
    return m_hooks.selection ? m_hooks.selection() : QSet<QUuid>();
}

void ResultsListModel::setSelection(const QSet<QUuid>& ids) {
    if (m_hooks.setSelection) m_hooks.setSelection(ids);
}

// --- Following the queue --------------------------------------------------

void ResultsListModel::reindex() {
    // Inserting or removing shifts rows, so the map is rebuilt after each change of m_rows and
    // before the end call that lets views ask again. The keys are raw pointers, kept valid by the
    // pointers in m_rows.
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row) m_rowOf.insert(m_rows.at(row).get(), row);
}

void ResultsListModel::watch(const ProcessingTaskPtr& task) {
    // The lambda holds a raw pointer: an owning one, stored in the task's own connection, would
    // keep the task alive. With this model as receiver, the connections end with it.
    ProcessingTask* raw = task.get();
    const auto changed = [this, raw] { taskChanged(raw); };
    for (auto signal : {&ProcessingTask::stateChanged, &ProcessingTask::resultChanged,
                        &ProcessingTask::errorChanged, &ProcessingTask::startTimeChanged,
                        &ProcessingTask::thumbnailImageChanged, &ProcessingTask::sourcePixelCountChanged,
                        &ProcessingTask::suitabilityChanged, &ProcessingTask::awaitsSaveLocationChanged})
        connect(raw, signal, this, changed);
}

void ResultsListModel::taskChanged(ProcessingTask* task) {
    const auto found = m_rowOf.constFind(task);
    // A signal from a task that has no row is ignored.
    if (found == m_rowOf.cend()) return;
    const QModelIndex at = index(found.value());
    // No roles are named, which tells views that all of them may have changed.
    emit dataChanged(at, at);
}

void ResultsListModel::tasksChanged() {
    const QList<ProcessingTaskPtr>& now = m_queue.tasks();
    // Compares pointers in order, so equal means the same tasks in the same rows.
    if (now == m_rows) return;
    // Added at the end.
    if (now.size() > m_rows.size() && std::equal(m_rows.cbegin(), m_rows.cend(), now.cbegin())) {
        const int first = int(m_rows.size());
        // Both ends are inclusive: going from 3 rows to 5 announces rows 3 to 4. The call must
        // come before m_rows changes.
        beginInsertRows({}, first, int(now.size()) - 1);
        m_rows = now;
        reindex();
        endInsertRows();
        // Only the new rows: connecting an old task again would report each of its changes twice.
        for (int row = first; row < m_rows.size(); ++row) watch(m_rows.at(row));
        return;
    }
    // Some removed, the rest in order: remove each run of gone rows.
    QSet<const ProcessingTask*> kept;
    for (const ProcessingTaskPtr& task : now) kept.insert(task.get());
    QList<ProcessingTaskPtr> remaining;
    for (const ProcessingTaskPtr& task : std::as_const(m_rows))
        if (kept.contains(task.get())) remaining.append(task);
    // True only if nothing was added and the order held. For rows A B C D, a queue of A C matches;
    // C A or A C E does not and falls to the reset below.
    if (remaining == now) {
        // Runs from the bottom up, so a removal does not shift the rows still to be checked. With
        // B, D and E gone from A B C D E, rows 3 to 4 go first, then row 1.
        for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
            if (kept.contains(m_rows.at(row).get())) continue;
            int first = row;
            while (first > 0 && !kept.contains(m_rows.at(first - 1).get())) --first;
            beginRemoveRows({}, first, row);
            // Done while m_rows still holds the tasks, so that the pointers are valid.
            for (int gone = row; gone >= first; --gone)
                disconnect(m_rows.at(gone).get(), nullptr, this, nullptr);
            m_rows.remove(first, row - first + 1);
            reindex();
            endRemoveRows();
            // Continues just above the removed run; the loop's own step then moves on to first -
            // 1.
            row = first;
        }
        return;
    }
    // Covers the remaining cases, such as a new order or removals together with additions. Every
    // old task is disconnected before the new list is watched, so a task in both lists is not
    // connected twice.
    beginResetModel();
    for (const ProcessingTaskPtr& task : std::as_const(m_rows))
        disconnect(task.get(), nullptr, this, nullptr);
    m_rows = now;
    reindex();
    for (const ProcessingTaskPtr& task : std::as_const(m_rows)) watch(task);
    endResetModel();
}

QList<ProcessingTaskPtr> ResultsListModel::tasksIn(const QSet<QUuid>& ids) const {
    QList<ProcessingTaskPtr> found;
    // Walks the queue rather than the set, so the result is in list order and ids without a task
    // drop out.
    for (const ProcessingTaskPtr& task : m_queue.tasks())
        if (ids.contains(task->id())) found.append(task);
    return found;
}

// --- Context menu ---------------------------------------------------------

QSet<QUuid> ResultsListModel::menuTargets(int clickedRow) const {
    const ProcessingTaskPtr task = taskAt(clickedRow);
    if (!task) return {};
    const QSet<QUuid> selected = selection();
    // A click on a selected row acts on the whole selection; a click on another row acts on that
    // row alone and leaves the selection as it is.
    if (selected.contains(task->id())) return selected;
    return {task->id()};
}

QList<ResultsListModel::MenuEntry> ResultsListModel::contextMenu(const QSet<QUuid>& ids) const {
    QList<MenuEntry> menu;
    if (ids.isEmpty()) return menu;
    const auto separator = [] {
        MenuEntry entry;
        entry.separator = true;
        return entry;
    };
    if (ids.size() == 1) {
        if (const ProcessingTaskPtr task = taskWithId(*ids.cbegin())) {
            // Captures the task by reference, so it may be used only inside this block; the
            // entries it makes hold their own pointer.
            const auto entry = [&task](const QString& text, Action action) {
                MenuEntry made;
                made.text = text;
                made.action = action;
                made.task = task;
                return made;
            };
            if (task->state() == ProcessingState::completed && task->result()) {
                menu.append(entry(u"Preview"_s, Action::preview));
                menu.append(entry(u"Quick Look"_s, Action::quickLook));
                menu.append(separator());
                menu.append(entry(u"Re-vectorize with Current Preset"_s, Action::reprocess));
                menu.append(entry(u"Re-optimize SVG"_s, Action::reoptimize));
                menu.append(separator());
                // Only a result with a saved file can be revealed. The entry keeps the path as it
                // was when the menu was built.
                if (const auto& saved = task->result()->savedPath) {
                    MenuEntry reveal = entry(u"Reveal in File Manager"_s, Action::reveal);
                    reveal.url = *saved;
                    menu.append(reveal);
                }
                menu.append(entry(u"Save As\u2026"_s, Action::saveAs));
                menu.append(entry(u"Copy SVG Code"_s, Action::copySVGCode));
                menu.append(separator());
            }
            menu.append(entry(task->isInProgress() ? u"Cancel and Remove"_s : u"Remove"_s, Action::remove));
            return menu;
        }
    }
    const QList<ProcessingTaskPtr> selected = tasksIn(ids);
    // The two entries can differ in number: of 5 selected tasks with 3 completed, 3 are offered
    // for re-vectorizing and 5 for removal.
    const QList<ProcessingTaskPtr> completed = ProcessingTasks::completed(selected);
    if (!completed.isEmpty()) {
        MenuEntry entry;
        entry.text = u"Re-vectorize %1 Images with Current Preset"_s.arg(completed.size());
        entry.action = Action::reprocessSelected;
        entry.tasks = completed;
        menu.append(entry);
        menu.append(separator());
    }
    MenuEntry remove;
    remove.text = u"Remove %1 Images"_s.arg(ids.size());
    remove.action = Action::removeSelected;
    remove.tasks = selected;
    remove.ids = ids;
    menu.append(remove);
    return menu;
}

// Acts on what the entry carries and does not read the selection again to find its targets. An
// action whose hook is not set does nothing, except that removal falls back to the queue and
// re-vectorizing several falls back to the hook for one.
void ResultsListModel::perform(const MenuEntry& entry) {
    if (entry.separator) return;
    const ProcessingTaskPtr& task = entry.task;
    switch (entry.action) {
        case Action::preview:
            if (task) openPreview(task->id());
            break;
        case Action::quickLook:
            if (task && m_hooks.quickLook) m_hooks.quickLook(task->id());
            break;
        case Action::reprocess:
            if (task && m_hooks.onReprocess) m_hooks.onReprocess(task);
            break;
        case Action::reoptimize:
            if (task && m_hooks.onReoptimize) m_hooks.onReoptimize(task);
            break;
        case Action::reveal:
            if (m_hooks.revealInFileManager) m_hooks.revealInFileManager(entry.url);
            break;
        case Action::saveAs:
            if (task && m_hooks.saveAs) m_hooks.saveAs(task);
            break;
        case Action::copySVGCode:
            if (task && m_hooks.copySVGCode) m_hooks.copySVGCode(task);
            break;
        case Action::remove:
            if (task) removeTask(task);
            break;
        case Action::reprocessSelected:
            if (m_hooks.reprocessSelected)
                m_hooks.reprocessSelected(entry.tasks);
            else if (m_hooks.onReprocess)
                for (const ProcessingTaskPtr& each : entry.tasks) m_hooks.onReprocess(each);
            break;
        case Action::removeSelected:
            if (m_hooks.removeSelected) {
                // With this hook set, the selection is left for the hook to update.
                m_hooks.removeSelected(entry.tasks, entry.ids);
            } else {
                for (const ProcessingTaskPtr& each : entry.tasks) m_queue.removeTask(each);
                // Takes out just the removed ids, since the menu may have been opened on a row
                // outside the selection.
                setSelection(selection() - entry.ids);
            }
            break;
    }
}

void ResultsListModel::removeTask(const ProcessingTaskPtr& task) {
    if (m_hooks.remove)
        m_hooks.remove(task);
    else
        m_queue.removeTask(task);
}

// --- Keys, previews, selection --------------------------------------------

void ResultsListModel::primaryAction(const QSet<QUuid>& ids) {
    // A QSet has no defined order, so with several ids it is not fixed which one opens.
    if (!ids.isEmpty()) openPreview(*ids.cbegin());
}

void ResultsListModel::openPreview(const QUuid& id) {
    const ProcessingTaskPtr task = taskWithId(id);
    // Checked here for all callers: the task may have left the queue, or be processed again, since
    // the id was taken.
    if (!task || task->state() != ProcessingState::completed) return;
    if (m_hooks.openPreviewWindow) m_hooks.openPreviewWindow(id);
}

void ResultsListModel::quickLookSelection() {
    const QSet<QUuid> selected = selection();
    if (!selected.isEmpty() && m_hooks.quickLook) m_hooks.quickLook(*selected.cbegin());
}

void ResultsListModel::openPreviewOfSelection() {
    const QSet<QUuid> selected = selection();
    if (!selected.isEmpty()) openPreview(*selected.cbegin());
}

void ResultsListModel::deleteSelection() {
    // tasksIn() returns a list of its own, so removing from the queue does not disturb the loop.
    for (const ProcessingTaskPtr& task : tasksIn(selection())) m_queue.removeTask(task);
    setSelection({});
}

bool ResultsListModel::canRevectorize() const {
    // One completed task anywhere is enough, selected or not, because revectorizeSelection() falls
    // back to all.
    return m_queue.completedCount() > 0;
}

void ResultsListModel::revectorizeSelection() {
    // Collected before the loop, so a task that leaves the completed state on being reprocessed
    // does not change the list being walked.
    const QList<ProcessingTaskPtr> completed = ProcessingTasks::completed(tasksIn(selection()));
    // Also the case when tasks are selected but none of them is completed.
    if (completed.isEmpty()) {
        if (m_hooks.onReprocessAll) m_hooks.onReprocessAll();
        return;
    }
    if (m_hooks.onReprocess)
        for (const ProcessingTaskPtr& task : completed) m_hooks.onReprocess(task);
}

void ResultsListModel::selectLatestCompleted(qint64 before, qint64 after) {
    // Acts only when the count grew and nothing is selected, so it never replaces the user's
    // choice.
    if (after <= before || !selection().isEmpty()) return;
    const QList<ProcessingTaskPtr>& tasks = m_queue.tasks();
    // Searches from the end of the list, so the last completed row wins, not the one that finished
    // last: if A finishes after C in A B C, C is selected.
    for (auto it = tasks.crbegin(); it != tasks.crend(); ++it) {
        if ((*it)->state() == ProcessingState::completed) {
            setSelection({(*it)->id()});
            return;
        }
    }
}
