#include "preview/views/PreviewWindow.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "preview/PreviewWindowRoot.h"
#include "preview/VisualSVGPreviewModel.h"
#include "preview/views/VisualSVGPreviewView.h"

PreviewWindow::PreviewWindow(const std::optional<QUuid>& taskID, QWidget* parent) : QMainWindow(parent) {
    m_root = new PreviewWindowRoot(taskID, this);
    build();
}

PreviewWindow::PreviewWindow(const std::optional<QUuid>& taskID, AsyncImageProcessingQueue& queue,
                             QWidget* parent)
    : QMainWindow(parent) {
    m_root = new PreviewWindowRoot(taskID, queue, this);
    build();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::build() {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDefaultSize);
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
        if (m_model) {
            PreviewInputs in = m_root->previewInputs();
            in.onClose = [this] { close(); };
            m_model->setInputs(std::move(in));
        }
    });
    connect(m_root, &PreviewWindowRoot::closeRequested, this, &QWidget::close);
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
    switch (m_root->state()) {
        case PreviewWindowRoot::State::missing:
            m_stack->setCurrentWidget(m_missing);
            break;
        case PreviewWindowRoot::State::loading:
            m_stack->setCurrentWidget(m_loading);
            break;
        case PreviewWindowRoot::State::showing:
            if (m_view) m_stack->setCurrentWidget(m_view);
            break;
    }
    refreshTitles();
}

void PreviewWindow::rebuildPreview() {
    if (m_view) {
        m_stack->removeWidget(m_view);
        m_view->deleteLater();
    }
    if (m_model) m_model->deleteLater();
    PreviewInputs in = m_root->previewInputs();
    in.onClose = [this] { close(); };
    m_model = new VisualSVGPreviewModel(std::move(in), this);
    m_view = new VisualSVGPreviewView(m_model, m_stack);
    connect(m_view, &VisualSVGPreviewView::titlesChanged, this, &PreviewWindow::refreshTitles);
    m_stack->addWidget(m_view);
    if (m_root->state() == PreviewWindowRoot::State::showing) m_stack->setCurrentWidget(m_view);
    refreshTitles();
}

void PreviewWindow::refreshTitles() {
    if (m_model && m_root->state() == PreviewWindowRoot::State::showing) {
        setWindowTitle(m_model->inputs().fileName);
        m_subtitle->setText(m_model->windowSubtitle());
        statusBar()->show();
    } else {
        setWindowTitle(QStringLiteral("Preview"));
        m_subtitle->clear();
        statusBar()->hide();
    }
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
