/*
 * Shows what a PreviewWindowRoot decides: a stack page for the missing, loading or showing state,
 * with toolbar, title and status bar to match. build() connects the root: stateChanged picks the
 * page, identityChanged makes a new model and view, and inputsChanged feeds the model in place.
 * rebuildPreview() replaces the model and view and points the toolbar, export action and sizer at
 * the new preview. Window sizing waits for the event loop and then asks the sizer whether a resize
 * is due.
 */
#include "preview/views/PreviewWindow.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "mainwindow/views/ExportPanel.h"
#include "preview/PreviewWindowRoot.h"
#include "preview/VisualSVGPreviewModel.h"
#include "preview/views/PreviewToolbar.h"
#include "preview/views/VisualSVGPreviewView.h"
#include "shell/ExportActionSlot.h"
#include "shell/GuiContinuation.h"

namespace {
// A function-local static is made on first use, so the setter works at any point of startup. All
// preview windows share it, and each rebuild takes a copy.
std::optional<PreviewState>& initialStateForNewViews() {
    static std::optional<PreviewState> state;
    return state;
}
}  // namespace

void PreviewWindow::setInitialStateForNewViews(std::optional<PreviewState> state) {
    initialStateForNewViews() = std::move(state);
}

PreviewWindow::PreviewWindow(const std::optional<QUuid>& taskID, QWidget* parent) : QMainWindow(parent) {
    m_root = new PreviewWindowRoot(taskID, this);
    build();
}

// The engine provider is stored before build() runs, because build() may already make a model that
// needs it.
PreviewWindow::PreviewWindow(const std::optional<QUuid>& taskID, AsyncImageProcessingQueue& queue,
                             EngineProvider engines, QWidget* parent)
    : QMainWindow(parent), m_engines(std::move(engines)) {
    m_root = new PreviewWindowRoot(taskID, queue, this);
    build();
}

PreviewWindow::~PreviewWindow() {
    // The view, its model and the root go while this window is still whole,
    // and without calling back into it: a save they started is the
    // application's and goes on.
    for (QObject* part :
         {static_cast<QObject*>(m_view), static_cast<QObject*>(m_model), static_cast<QObject*>(m_root)})
        if (part) disconnect(part, nullptr, this, nullptr);
    // The view goes before the model it was built on. Both pointers are QPointers and clear
    // themselves; m_root is a plain pointer and is reset by hand, since showState() and
    // refreshTitles() test it.
    delete m_view;
    delete m_model;
    delete m_root;
    m_root = nullptr;
}

void PreviewWindow::build() {
    // Closing destroys the window, so it must be made with new, and a plain pointer to it is
    // invalid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDefaultSize);
    // The File menu's export items reach this window's preview through it.
    m_exportSlot = new ExportActionSlot(this);
    m_toolbar = new PreviewToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    // refreshTitles() shows it once there is a preview to control.
    m_toolbar->hide();
    m_stack = new QStackedWidget(this);
    m_stack->setMinimumSize(kMinimumContentSize);
    setCentralWidget(m_stack);

    m_missing = new QWidget(m_stack);
    m_missing->setMinimumSize(400, 240);
    auto* missingLayout = new QVBoxLayout(m_missing);
    missingLayout->setSpacing(8);
    missingLayout->addStretch();
    auto* symbol = new QLabel(m_missing);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("image-missing"),
                                        style()->standardIcon(QStyle::SP_MessageBoxWarning));
    symbol->setPixmap(icon.pixmap(40, 40));
    symbol->setEnabled(false);  // the secondary look
    missingLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* notice = new QLabel(QStringLiteral("This image is no longer in the queue."), m_missing);
    notice->setForegroundRole(QPalette::PlaceholderText);
    missingLayout->addWidget(notice, 0, Qt::AlignHCenter);
    missingLayout->addStretch();

    m_loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    m_stack->addWidget(m_missing);
    m_stack->addWidget(m_loading);

    // No window subtitle on Linux: it lives in the status bar.
    m_subtitle = new QLabel(this);
    statusBar()->addWidget(m_subtitle, 1);
    statusBar()->setSizeGripEnabled(true);

    connect(m_root, &PreviewWindowRoot::stateChanged, this, &PreviewWindow::showState);
    connect(m_root, &PreviewWindowRoot::identityChanged, this, &PreviewWindow::rebuildPreview);
    connect(m_root, &PreviewWindowRoot::inputsChanged, this, [this] {
        // Escape closes through the root's closeRequested, like every other close.
        if (m_model) m_model->setInputs(m_root->previewInputs());
    });
    connect(m_root, &PreviewWindowRoot::closeRequested, this, &QWidget::close);
    // The root may have reached the showing state before the connections above existed, so its
    // signals cannot be relied on for the first preview. The view is made first because
    // showState() can only switch to a view that exists.
    if (m_root->state() == PreviewWindowRoot::State::showing) rebuildPreview();
    showState();
}

VisualSVGPreviewView* PreviewWindow::previewView() const {
    return m_view;
}

QWidget* PreviewWindow::currentView() const {
    return m_stack->currentWidget();
}

void PreviewWindow::showState() {
    if (!m_root) return;
    switch (m_root->state()) {
        case PreviewWindowRoot::State::missing:
            m_stack->setCurrentWidget(m_missing);
            break;
        case PreviewWindowRoot::State::loading:
            m_stack->setCurrentWidget(m_loading);
            break;
        case PreviewWindowRoot::State::showing:
            // Without a view the current page stays, and rebuildPreview() switches to the new view
            // itself. So the state and identity signals may arrive in either order.
            if (m_view) m_stack->setCurrentWidget(m_view);
            break;
    }
    refreshTitles();
}

void PreviewWindow::rebuildPreview() {
    if (m_view) {
        // removeWidget() only takes the page out of the stack. Deleting later lets a call still
        // running inside the old view or model return first, and the view is queued ahead of its
        // model.
        m_stack->removeWidget(m_view);
        m_view->deleteLater();
    }
    if (m_model) m_model->deleteLater();
    PreviewInputs in = m_root->previewInputs();
    in.initialState = initialStateForNewViews();
    m_model = new VisualSVGPreviewModel(std::move(in), this);
    // Without a provider the model keeps the one it came with.
    if (m_engines) m_model->engineProvider = m_engines;
    m_model->chooseExportFile = [this](const QString& name, const std::optional<QString>& folder,
                                       std::optional<ExportProfile> profile,
                                       std::function<void(std::optional<PreviewExportChoice>)> done) {
        // The application's export panel, modal on this window.
        if (!m_exportPanel)
            m_exportPanel = std::make_unique<ExportPanel>([this] { return static_cast<QWidget*>(this); });
        m_exportPanel->chooseExportFile(name, folder, profile)
            .then(guiContext(), guardedBy(this, [done = std::move(done)](ExportPanelOutcome outcome) {
                      // The path is read only for a chosen file; other outcomes pass nullopt, so
                      // the model also hears of an export that was called off.
                      if (outcome.isChosen())
                          done(PreviewExportChoice{*outcome.path, outcome.profile});
                      else
                          done(std::nullopt);
                  }));
    };
    // The slot belongs to the window and may hold this action after the model is gone, hence the
    // QPointer.
    m_exportSlot->setAction(ExportAction{
        [model = QPointer<VisualSVGPreviewModel>(m_model)](const std::optional<ExportProfile>& profile) {
            if (model) model->exportCurrent(profile);
        }});
    m_toolbar->setModel(m_model);
    // A new preview view sizes the window once more when its picture is decoded.
    m_sizer = PreviewWindowSizer();
    connect(m_model, &VisualSVGPreviewModel::imagesChanged, this, &PreviewWindow::scheduleSizing);
    connect(m_model, &VisualSVGPreviewModel::loaded, this, &PreviewWindow::scheduleSizing);
    m_view = new VisualSVGPreviewView(m_model, m_stack);
    connect(m_view, &VisualSVGPreviewView::titlesChanged, this, &PreviewWindow::refreshTitles);
    m_stack->addWidget(m_view);
    // In another state the new view waits in the stack until showState() picks it.
    if (m_root->state() == PreviewWindowRoot::State::showing) m_stack->setCurrentWidget(m_view);
    refreshTitles();
}

void PreviewWindow::scheduleSizing() {
    // Runs after the model's signal has been fully handled. With this window as the context, the
    // call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, &PreviewWindow::applySizing);
}

void PreviewWindow::applySizing() {
    if (!m_model) return;
    std::optional<QSizeF> content;
    // The original's size counts before the SVG's; with neither decoded, the sizer is asked
    // without a content size.
    if (m_model->originalImage())
        content = PreviewWindowSizer::idealContentSize(m_model->originalImage()->pixelSize);
    else if (m_model->svgImage())
        content = PreviewWindowSizer::idealContentSize(m_model->svgImage()->pixelSize);
    std::optional<QSizeF> screenSize;
    if (const QScreen* s = screen()) screenSize = QSizeF(s->availableGeometry().size());
    const auto target = m_sizer.applyIfNeeded(content, isVisible(), screenSize);
    if (!target) return;
    // The content is the central area; the toolbar and status bar come on top.
    const QSize chrome = size() - centralWidget()->size();
    // For example, a 1000 × 760 window with a 1000 × 700 central area has 0 × 60 of chrome, so a
    // target of 900 × 650 gives a 900 × 710 window. Fractions of the target are cut off.
    resize(QSize(int(target->width()), int(target->height())) + chrome);
    if (const QScreen* s = screen()) {
        // Centres the frame with its title bar, not just the content; move() also takes the
        // frame's corner.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Title, subtitle and bars follow the model only while the root is showing. In other states the
// window gets a neutral title and loses both bars, even if an earlier model still exists.
void PreviewWindow::refreshTitles() {
    if (!m_root) return;
    if (m_model && m_root->state() == PreviewWindowRoot::State::showing) {
        setWindowTitle(m_model->inputs().fileName);
        m_subtitle->setText(m_model->windowSubtitle());
        // Where a screen reader looks for what a subtitle says.
        setAccessibleDescription(m_subtitle->text());
        statusBar()->show();
        m_toolbar->show();
    } else {
        m_toolbar->hide();
        setWindowTitle(QStringLiteral("Preview"));
        m_subtitle->clear();
        setAccessibleDescription({});
        statusBar()->hide();
    }
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Gets here only if the focused child has not used Escape itself.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
