/*
 * Builds the main window and connects its widgets with the view model and the image queue. Dropped
 * and pasted files go to the model, and signals from the model and the queue switch between the
 * list and the empty view, show the drop overlay and raise warnings. Dialogs pass through
 * presentSheet(), which lines them up so that showNextSheet() opens one at a time. The list works
 * through hooks into this window, which the destructor clears before the child widgets are
 * destroyed.
 */
#include "mainwindow/views/MainView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/TemporarySVG.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/RefusalNotice.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/views/DropZone.h"
#include "mainwindow/views/ResultsList.h"
#include "preview/PreviewSaves.h"
#include "promotion/PromoBannerController.h"
#include "promotion/views/PromoBanner.h"
#include "promotion/views/PromoBannerArea.h"
#include "shell/WindowRouter.h"

using namespace Qt::StringLiterals;

MainView::MainView(MainViewModel& model, PromoBannerController* promotions, QWidget* parent)
    : QMainWindow(parent), m_model(model) {
    setObjectName(u"MainView"_s);
    setMinimumSize(minimumWindowSize);
    setAcceptDrops(true);

    m_toolbar = new QToolBar(u"Toolbar"_s, this);
    m_toolbar->setObjectName(u"MainToolbar"_s);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Takes the toolbar's entry out of the window's context menu, so the user cannot hide it
    // there.
    m_toolbar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Shown once something is put on it.
    m_toolbar->hide();
    // The filter sees the first action being added and shows the toolbar then.
    m_toolbar->installEventFilter(this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banners = new QVBoxLayout;
    m_banners->setSpacing(0);
    // Without a controller the layout stays empty and takes no room.
    if (promotions) m_banners->addWidget(new PromoBannerArea(*promotions, central));
    column->addLayout(m_banners);

    m_listModel = new ResultsListModel(m_model.queue(), this);
    m_resultsArea = new QWidget(central);
    m_resultsArea->setObjectName(u"ResultsArea"_s);
    auto* areaLayout = new QVBoxLayout(m_resultsArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(m_resultsArea);
    m_empty = new EmptyResultsView([this] { selectFiles(); }, m_stack);
    m_list = new ResultsList(*m_listModel, m_model, m_stack);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    areaLayout->addWidget(m_stack);
    // The overlay is in no layout: it lies over the stack as a sibling made later. The event
    // filter below keeps its size equal to the area's.
    m_overlay = new DropTargetOverlay(m_resultsArea);
    m_resultsArea->installEventFilter(this);
    column->addWidget(m_resultsArea, 1);

    auto* divider = new QFrame(central);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    m_footer = new QVBoxLayout;
    m_footer->setSpacing(0);
    column->addLayout(m_footer);
    setCentralWidget(central);

    // The list's own window actions and Paste.
    addActions({m_list->removeSelectedAction(), m_list->revectorizeAction()});
    m_paste = new QAction(u"Paste"_s, this);
    m_paste->setShortcut(QKeySequence::Paste);
    m_paste->setShortcutContext(Qt::WindowShortcut);
    connect(m_paste, &QAction::triggered, this, [this] {
        if (const QMimeData* data = QApplication::clipboard()->mimeData()) m_model.pasteMimeData(*data);
    });
    // A shortcut works only while its action belongs to a widget. Adding it to the window makes
    // Paste work even if the Edit menu is in no menu bar.
    addAction(m_paste);
    m_edit = new QMenu(u"Edit"_s, this);
    m_edit->addAction(m_paste);
    m_edit->addAction(m_list->deleteAction());

    // What the list hands on, as far as this window knows it.
    ResultsListModel::Hooks& hooks = m_listModel->hooks();
    // The list model reads and sets the selection through these hooks, so the view model stays its
    // one owner.
    hooks.selection = [this] { return m_model.selection(); };
    hooks.setSelection = [this](const QSet<QUuid>& ids) { m_model.setSelection(ids); };
    hooks.openPreviewWindow = [](const QUuid& id) { WindowRouter::shared().openPreview(id); };
    hooks.quickLook = [this](const QUuid& id) {
        const auto task = m_listModel->taskWithId(id);
        // The task may have been removed, or may have no result yet; either way there is nothing
        // to show.
        if (!task || !task->result()) return;
        if (const auto url = temporarySVGURL(*task->result())) m_list->setQuickLookURL(url);
    };
    // Opens the folder that holds the file, not the file itself: for /a/b.svg that is /a.
    hooks.revealInFileManager = [](const QUrl& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
    };

    connect(&m_model.queue(), &AsyncImageProcessingQueue::totalCountChanged, this,
            &MainView::updateResultsArea);
    // The label is settled before the overlay appears, by whether the queue holds tasks at that
    // moment.
    connect(&m_model, &MainViewModel::isDraggingChanged, this, [this] {
        m_overlay->setShowsLabel(m_model.queue().totalCount() > 0);
        m_overlay->setShown(m_model.isDragging());
    });
    connect(&m_model, &MainViewModel::showingSuitabilityWarningChanged, this,
            &MainView::suitabilityFlagChanged);
    connect(&m_model, &MainViewModel::showingPermissionOnboardingChanged, this,
            &MainView::permissionFlagChanged);
    connect(&m_model, &MainViewModel::refusalsAdded, this, &MainView::showRefusals);
    // A save from a preview window that has closed since is told here.
    connect(&PreviewSaves::of(m_model.queue()), &PreviewSaves::failedUnseen, this,
            [this](const QString& message) { m_list->showSaveError(message); });
    // The signals report only changes, and the queue may already hold tasks, so the first page is
    // chosen by hand.
    updateResultsArea();
    // Intakes may have refused items before this window was made.
    if (!m_model.pendingRefusals().isEmpty())
        QMetaObject::invokeMethod(this, &MainView::showRefusals, Qt::QueuedConnection);
}

MainView::~MainView() {
    // QWidget tears the children down after this, and closing the window
    // moves the focus, which the list follows: its hooks must not reach
    // this window any more.
    m_listModel->hooks() = {};
}

QList<QMenu*> MainView::windowMenus() {
    return {m_edit};
}

void MainView::selectFiles() {
    // Does nothing until a handler has been set.
    if (m_selectFiles) m_selectFiles();
}

void MainView::updateResultsArea() {
    const bool hasTasks = m_model.queue().totalCount() > 0;
    // The cast gives both branches one pointer type, as the two views are unrelated classes.
    m_stack->setCurrentWidget(hasTasks ? static_cast<QWidget*>(m_list) : m_empty);
    m_overlay->setShowsLabel(hasTasks);
}

void MainView::placeOverlay() {
    m_overlay->setGeometry(m_resultsArea->rect());
}

// Only watches: every event is passed on, so the toolbar and the results area still handle their
// own.
bool MainView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_toolbar && event->type() == QEvent::ActionAdded) m_toolbar->show();
    if (watched == m_resultsArea && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeOverlay();
    return QMainWindow::eventFilter(watched, event);
}

void MainView::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimized window
    // returns. Only a show made by the program prepares the model.
    if (!event->spontaneous()) m_model.prepareOnAppear();
}

// --- Drops ------------------------------------------------------------------

void MainView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag without URLs is not accepted and leaves the dragging state alone.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    m_model.setDragging(true);
}

void MainView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainView::dragLeaveEvent(QDragLeaveEvent* event) {
    QMainWindow::dragLeaveEvent(event);
    m_model.setDragging(false);
}

void MainView::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the dragging state must be reset here as
    // well.
    m_model.setDragging(false);
    // Every drop is accepted, whatever becomes of its items.
    event->acceptProposedAction();
    m_model.addFiles(event->mimeData()->urls());
}

// --- Sheets -------------------------------------------------------------------

void MainView::presentSheet(QDialog* sheet) {
    if (!sheet) return;
    // Setting a parent without flags would turn the dialog into a plain child widget inside the
    // window. Passing its flags again keeps it a window of its own.
    sheet->setParent(this, sheet->windowFlags() | Qt::Sheet);
    // A dialog without this property counts as modal, since an unset property reads as false.
    const bool modal = !sheet->property(nonModalSheetProperty).toBool();
    sheet->setWindowModality(modal ? Qt::WindowModal : Qt::NonModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_waitingSheets.append(sheet);
    // The open sheet's finished handler will fetch this one in its turn.
    if (m_sheet) return;
    // A sheet raised while the window itself is being shown waits for the
    // event loop: mapped before its parent, it would stay unpainted.
    if (windowHandle() && windowHandle()->isExposed())
        showNextSheet();
    else
        QMetaObject::invokeMethod(this, &MainView::showNextSheet, Qt::QueuedConnection);
}

void MainView::showNextSheet() {
    // Several queued calls can be on their way at once. The first opens a sheet, and the others
    // stop here.
    if (m_sheet) return;
    while (!m_waitingSheets.isEmpty()) {
        QPointer<QDialog> next = m_waitingSheets.takeFirst();
        // A waiting dialog may have been deleted in the meantime; it is skipped and the next one
        // is tried.
        if (!next) continue;
        // Set before the dialog is shown, so that a sheet raised while it opens joins the queue.
        m_sheet = next;
        connect(next, &QDialog::finished, this, [this] {
            m_sheet = nullptr;
            // Queued so that the finished dialog completes its closing before the next one opens.
            QMetaObject::invokeMethod(this, &MainView::showNextSheet, Qt::QueuedConnection);
        });
        // open() would make the dialog window-modal whatever was set before, so a non-modal one
        // needs show().
        if (next->windowModality() == Qt::NonModal)
            next->show();
        else
            next->open();
        return;
    }
}

// Acts only when the flag goes up. With no sheet to ask the user, the conversion goes ahead
// instead of waiting for an answer that cannot come.
void MainView::suitabilityFlagChanged() {
    if (!m_model.showingSuitabilityWarning()) return;
    if (m_suitabilitySheet)
        presentSheet(m_suitabilitySheet(*this));
    else
        m_model.convertAnyway();
}

void MainView::showRefusals() {
    const QList<URLExpander::Refusal> refused = m_model.takePendingRefusals();
    // The constructor's queued call and the signal can both lead here for the same refusals. The
    // later one may find nothing left and must not show an empty alert.
    if (refused.isEmpty()) return;
    const RefusalNotice::Text text = RefusalNotice::make(refused);
    // Made without a parent: presentSheet() sets the parent and the deletion on close.
    auto* box = new QMessageBox(QMessageBox::Warning, u"Plumet"_s, text.message, QMessageBox::Ok);
    box->setObjectName(u"RefusalAlert"_s);
    box->setInformativeText(text.details);
    // One line per refused item: the box's default width breaks most of them.
    box->setStyleSheet(u"QLabel#qt_msgbox_informativelabel { min-width: 30em; }"_s);
    presentSheet(box);
}

void MainView::permissionFlagChanged() {
    // Without a sheet factory nothing happens, and the model's flag is left as it is.
    if (m_model.showingPermissionOnboarding() && m_permissionSheet) presentSheet(m_permissionSheet(*this));
}
