/*
 * Shows the batch as a list view and keeps two selections in step: the view's own and the set of
 * ids in the main view model. A click goes through pushSelection to the view model, whose change
 * signal returns through pullSelection; m_pulling breaks that loop. State changes, hover and
 * selection feed m_fades, and one timer steps it and repaints the rows it reports until no fade is
 * left. Keys, actions, menu entries and row buttons hand their work to the list model, its queue
 * or its hooks. Fades and hover are keyed by task id rather than row number, so rows may shift
 * underneath them.
 */
#include "mainwindow/views/ResultsList.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

#include "batch/AsyncImageProcessingQueue.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/QuickLookPanel.h"
#include "mainwindow/views/SheetLayout.h"
#include "mainwindow/views/TaskRowDelegate.h"

using namespace Qt::StringLiterals;

ResultsList::ResultsList(ResultsListModel& model, MainViewModel& main, QWidget* parent)
    : QListView(parent), m_model(model), m_main(main) {
    setObjectName(u"ResultsList"_s);
    setModel(&m_model);
    m_delegate = new TaskRowDelegate(this);
    // Rows take the time from the queue, so both go by one clock. The queue is captured by
    // reference and must outlive the delegate's use of it.
    m_delegate->setClock([&queue = m_model.queue()] { return queue.now(); });
    m_delegate->setRowFades(&m_fades);
    m_fadeTimer = new QTimer(this);
    // About 60 steps a second. The timer is not started here but where a fade begins, and
    // animationTick stops it.
    m_fadeTimer->setInterval(16);
    connect(m_fadeTimer, &QTimer::timeout, this, &ResultsList::animationTick);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows may differ in height; with uniform sizes the view would take one row's height for them
    // all.
    setUniformItemSizes(false);
    // Without tracking, move events come only while a mouse button is held, and the hover would
    // not follow the pointer.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setContentsMargins(0, 4, 0, 4);
    setViewportMargins(6, 4, 6, 4);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAccessibleName(u"Results"_s);

    m_quickLook = new QuickLookPanel(this);
    // When the panel closes by itself the stored URL goes too, so quickLookURL() does not name a
    // file that is no longer shown.
    connect(m_quickLook, &QuickLookPanel::closed, this, [this] { m_quickLookURL.reset(); });

    connect(this, &QWidget::customContextMenuRequested, this, &ResultsList::showContextMenu);
    // A double click acts on the clicked row alone, whatever else is selected.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto task = m_model.taskAt(index.row())) m_model.primaryAction({task->id()});
    });
    connect(m_delegate, &TaskRowDelegate::buttonClicked, this, &ResultsList::rowButtonClicked);
    // Has to come after setModel(), which gives the view a new selection model; a connection made
    // earlier would hang on the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ResultsList::pushSelection);
    connect(&m_main, &MainViewModel::selectionChanged, this, &ResultsList::pullSelection);
    // New rows of selected ids (or a reset) take their selection again.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &ResultsList::pullSelection);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ResultsList::pullSelection);
    // A row whose task changed state cross-fades; a row that leaves takes
    // its fades along.
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &ResultsList::startStateFades);
    // Runs before the removal because the ids are still needed: afterwards these row numbers would
    // stand for other tasks or for none.
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    if (const auto task = m_model.taskAt(row)) m_fades.forget(task->id());
            });
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_fades.clear();
        // Set directly, since setHovered would start a fade for a row the reset may have dropped.
        // The next mouse move finds the hovered row again.
        m_hovered = {};
    });

    m_removeSelected = new QAction(u"Remove Selected"_s, this);
    m_removeSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // Works wherever the focus is in the window, unlike the plain Delete key below.
    m_removeSelected->setShortcutContext(Qt::WindowShortcut);
    connect(m_removeSelected, &QAction::triggered, this, [this] { m_model.deleteSelection(); });
    m_revectorize = new QAction(u"Re-vectorize"_s, this);
    m_revectorize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_revectorize->setShortcutContext(Qt::WindowShortcut);
    connect(m_revectorize, &QAction::triggered, this, [this] { m_model.revectorizeSelection(); });
    // Bound to the list: the key acts only while the list has the focus.
    m_delete = new QAction(u"Delete"_s, this);
    m_delete->setShortcut(QKeySequence(Qt::Key_Delete));
    m_delete->setShortcutContext(Qt::WidgetShortcut);
    connect(m_delete, &QAction::triggered, this, [this] { m_model.deleteSelection(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    addAction(m_removeSelected);
    addAction(m_revectorize);
    addAction(m_delete);
    connect(&m_main, &MainViewModel::selectionChanged, this, &ResultsList::updateActions);
    connect(&m_model.queue(), &AsyncImageProcessingQueue::completedCountChanged, this,
            &ResultsList::updateActions);
    // The signals above report only later changes, so the first state is worked out by hand; the
    // same goes for the calls at the end of the constructor.
    updateActions();

    // One timer repaints the running rows while there are any.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(100);
    connect(m_refresh, &QTimer::timeout, this, &ResultsList::refreshRunningRows);
    connect(&m_model.queue(), &AsyncImageProcessingQueue::activeCountChanged, this,
            &ResultsList::updateRefreshTimer);
    updateRefreshTimer();
    pullSelection();
}

ResultsList::~ResultsList() {
    // Hiding while QWidget tears this down moves the focus; that must not
    // call back into the part already gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Runs after changes of selection, completed count and focus. Delete needs m_keyFocus on top of
// the rule for Remove Selected: a disabled action leaves its key alone, so Delete pressed in
// another widget does not remove tasks.
void ResultsList::updateActions() {
    m_removeSelected->setEnabled(m_model.canDeleteSelection());
    m_revectorize->setEnabled(m_model.canRevectorize());
    m_delete->setEnabled(m_keyFocus && m_model.canDeleteSelection());
}

// `now` is null when no widget of the application has the focus, and that clears m_keyFocus too.
// Going from the list to the menu bar keeps the flag set; going from some other widget to the menu
// bar leaves it unset, as the early return needs it to be set already.
void ResultsList::focusMoved(QWidget* now) {
    // The menu bar takes the focus while it is worked from the keyboard; its
    // Edit menu's Delete still means the list. (An open menu leaves the
    // focus where it was.)
    if (now && qobject_cast<QMenuBar*>(now) && m_keyFocus) return;
    m_keyFocus = now == this;
    updateActions();
}

// Called on each change of the active count, so the repaint timer ticks only while something is
// running. A further start() merely begins the current interval anew.
void ResultsList::updateRefreshTimer() {
    if (m_model.queue().activeCount() > 0)
        m_refresh->start();
    else
        m_refresh->stop();
}

// Looks at all rows but repaints just those in progress that touch the viewport. update() only
// schedules the painting, so several areas can end up in one paint event.
void ResultsList::refreshRunningRows() {
    const QRect visible = viewport()->rect();
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const auto task = m_model.taskAt(row);
        if (!task || !task->isInProgress()) continue;
        const QRect area = visualRect(m_model.index(row));
        if (area.intersects(visible)) viewport()->update(area);
    }
}

// Replaces the view's selection with the rows whose ids are in the main selection. Ids without a
// row are passed over here but stay in the main set. The rows are collected first and selected in
// one call, so the view does not pass through half-built selections.
void ResultsList::pullSelection() {
    const QSet<QUuid>& ids = m_main.selection();
    QItemSelection wanted;
    QSet<QUuid> listed;
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const QModelIndex index = m_model.index(row);
        const QUuid id = m_model.taskAt(row)->id();
        if (!ids.contains(id)) continue;
        wanted.select(index, index);
        listed.insert(id);
    }
    // select() emits selectionChanged before it returns, which lands in pushSelection. The flag
    // makes that call return at once instead of writing the selection back to where it was just
    // read.
    m_pulling = true;
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_pulling = false;
    // Ids without a row have no strip to fade.
    fadeStrips(listed);
}

// Sends the user's selection to the view model. If it holds A, B and C, the task of C has left the
// queue and the user clicks A alone, the new set is C and A: B is dropped, C is kept.
void ResultsList::pushSelection() {
    if (m_pulling) return;
    // Ids whose task has left the queue are not the user's to drop by
    // clicking (also while their row is on its way out).
    QSet<QUuid> ids;
    for (const QUuid& id : m_main.selection())
        if (!m_model.taskWithId(id)) ids.insert(id);
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const auto task = m_model.taskAt(index.row())) ids.insert(task->id());
    m_main.setSelection(ids);
}

void ResultsList::showContextMenu(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    // A click below the rows passes -1 instead of a row, and the model decides what the menu then
    // applies to. No entries means no menu, not an empty popup.
    const QList<ResultsListModel::MenuEntry> entries =
        m_model.contextMenu(m_model.menuTargets(index.isValid() ? index.row() : -1));
    if (entries.isEmpty()) return;
    QMenu menu(this);
    for (const ResultsListModel::MenuEntry& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        menu.addAction(entry.text, this, [this, entry] { m_model.perform(entry); });
    }
    // Blocks until the menu closes, so the menu can live on the stack. `position` is in viewport
    // coordinates, hence the mapping from the viewport and not from the list.
    menu.exec(viewport()->mapToGlobal(position));
}

// Acts on the row whose button was hit, not on the selection. A hook may be unset, and its button
// then does nothing.
void ResultsList::rowButtonClicked(const QModelIndex& index, TaskRowContent::Button button) {
    const auto task = m_model.taskAt(index.row());
    if (!task) return;
    ResultsListModel::Hooks& hooks = m_model.hooks();
    switch (button) {
        case TaskRowContent::Button::revectorize:
            if (hooks.onReprocess) hooks.onReprocess(task);
            break;
        case TaskRowContent::Button::preview:
            if (hooks.openPreviewWindow) hooks.openPreviewWindow(task->id());
            break;
        case TaskRowContent::Button::reveal:
            // Tested in this order because each part is reached through the one before: no result,
            // no path; no path, nothing to reveal.
            if (task->result() && task->result()->savedPath && hooks.revealInFileManager)
                hooks.revealInFileManager(*task->result()->savedPath);
            break;
        case TaskRowContent::Button::saveAs:
            if (hooks.saveAs) hooks.saveAs(task);
            break;
        case TaskRowContent::Button::remove:
            m_model.queue().removeTask(task);
            break;
    }
}

void ResultsList::setQuickLookURL(const std::optional<QUrl>& url) {
    m_quickLookURL = url;
    m_quickLook->setUrl(url);
}

// The alert belongs to the window, not the list, and deletes itself when closed, so no pointer to
// it is kept. Showing it does not wait for the answer. The message goes through breakable() so
// that a long path can wrap.
void ResultsList::showSaveError(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, u"Save Error"_s, SheetLayout::breakable(message),
                                QMessageBox::Ok, window());
    box->setObjectName(u"SaveErrorAlert"_s);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // In turn with the window's other sheets.
    if (auto* view = qobject_cast<MainView*>(window()))
        view->presentSheet(box);
    else
        box->open();
}

// Handled keys are accepted and end here; the rest, such as the arrow keys, go on to QListView.
void ResultsList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            m_model.quickLookSelection();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_model.openPreviewOfSelection();
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // Delete on the numeric keypad carries KeypadModifier and counts as a plain Delete.
            // With any other modifier the key falls through to the base class, so this branch does
            // not act on Ctrl+Delete, which has its own action.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                m_model.deleteSelection();
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

void ResultsList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    // Only the first show takes the focus; later ones leave it where the user put it.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void ResultsList::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto task = m_model.taskAt(index.row());
    // With no task under the pointer the hover becomes the null id, which stripTarget turns down.
    setHovered(task ? task->id() : QUuid());
    // The hovered button's highlight follows the pointer.
    if (index.isValid()) viewport()->update(visualRect(index));
}

// No move event follows once the pointer is outside, so the last hovered row is released here.
void ResultsList::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    setHovered({});
}

// The null test matters: with nothing hovered m_hovered is itself null, and a null id would
// otherwise match it.
bool ResultsList::stripTarget(const QUuid& id) const {
    return !id.isNull() && (id == m_hovered || m_main.selection().contains(id));
}

void ResultsList::setHovered(const QUuid& id) {
    if (m_hovered == id) return;
    // m_hovered must change before fadeStrips runs, as stripTarget reads it. Moving from A to B
    // passes both: A fades out unless it is selected, B fades in unless its strip is shown
    // already.
    const QUuid left = std::exchange(m_hovered, id);
    fadeStrips({left, id});
}

// Brings each strip to what stripTarget says. Callers need not name the rows that lost their
// strip: when the selection goes from A and B to B, pullSelection passes B, and A comes in through
// shownStrips().
void ResultsList::fadeStrips(const QSet<QUuid>& ids) {
    // Rows whose strip may change: the given ones and those shown so far.
    const QSet<QUuid> affected = ids + m_fades.shownStrips();
    bool began = false;
    // `|=` does not short-circuit, so every id gets its new target even after a first fade has
    // begun.
    for (const QUuid& id : affected) began |= m_fades.setStripShown(id, stripTarget(id));
    if (began) m_fadeTimer->start();
}

void ResultsList::startStateFades(const QModelIndex& first, const QModelIndex& last) {
    bool began = false;
    for (int row = first.row(); row <= last.row(); ++row)
        if (const auto task = m_model.taskAt(row)) began |= m_fades.stateChanged(task->id(), task->state());
    if (began) m_fadeTimer->start();
}

bool ResultsList::isAnimating() const {
    return m_fades.isAnimating();
}

void ResultsList::animationTick() {
    // The rows are repainted before the timer may stop, so the final step of a fade reaches the
    // screen too.
    updateRows(m_fades.advance());
    if (!m_fades.isAnimating()) m_fadeTimer->stop();
}

// Starts at the row under the middle of the viewport's top edge, or at row 0 if that point hits
// none, and stops at the first row below the viewport. In a viewport 400 high bottom() is 399, so
// a row whose top is 400 ends the loop.
void ResultsList::updateRows(const QSet<QUuid>& ids) {
    if (ids.isEmpty()) return;
    // Only the rows on screen are looked at.
    const QRect visible = viewport()->rect();
    const QModelIndex top = indexAt(QPoint(visible.center().x(), visible.top()));
    for (int row = top.isValid() ? top.row() : 0; row < m_model.rowCount(); ++row) {
        const QModelIndex index = m_model.index(row);
        const QRect area = visualRect(index);
        if (area.top() > visible.bottom()) break;
        if (ids.contains(m_model.taskAt(row)->id())) viewport()->update(area);
    }
}
