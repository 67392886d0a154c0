/*
 * Shows one file in a floating tool window and leaves loading and drawing to a document object
 * that reports back through its changed signal. Setting a file tells the document the available
 * size and then starts the load; each later report updates the spinner and repaints from the
 * latest picture. The stored file, the document and the window's visibility change together, both
 * when the owner clears the file and when the user closes the panel.
 */
#include "mainwindow/views/QuickLookPanel.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

#include "inspector/views/TracingIndicator.h"
#include "mainwindow/QuickLookDocument.h"
#include "shell/views/Checkerboard.h"

QuickLookPanel::QuickLookPanel(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setWindowFlag(Qt::Tool);
    resize(560, 480);
    m_document = new QuickLookDocument(this);
    // A big file takes a while to draw: until its first picture, a spinner.
    m_spinner = new BusySpinner(this);
    m_spinner->setObjectName(QStringLiteral("QuickLookBusy"));
    m_spinner->setFixedSize(24, 24);
    m_spinner->hide();
    connect(m_document, &QuickLookDocument::changed, this, [this] {
        showWhetherBusy();
        update();
    });
}

void QuickLookPanel::showWhetherBusy() {
    // Both conditions matter: while a picture exists it stays in view during a reload, without a
    // spinner over it.
    m_spinner->setVisible(m_document->isLoading() && m_document->picture().isNull());
}

QuickLookPanel::~QuickLookPanel() = default;

bool QuickLookPanel::hasDocument() const {
    return !m_document->picture().isNull();
}

QRectF QuickLookPanel::pictureArea() const {
    return QRectF(rect()).adjusted(12, 12, -12, -12);
}

void QuickLookPanel::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_spinner->move(rect().center() - m_spinner->rect().center());
    // The document is given device pixels so that the picture is sharp on dense screens. A 560 by
    // 480 panel leaves 536 by 456 inside the margins, which at a ratio of 2 becomes 1072 by 912.
    m_document->setAreaSize((pictureArea().size() * devicePixelRatioF()).toSize());
}

void QuickLookPanel::setUrl(const std::optional<QUrl>& url) {
    // Setting the same file again does nothing, so it neither reloads nor raises the panel.
    if (m_url == url) return;
    m_url = url;
    if (!url) {
        m_document->clear();
        // Hiding sends no close event, so closed is not emitted when the owner itself clears the
        // file.
        hide();
        return;
    }
    // The size is set before loading so that the load starts with the current area.
    m_document->setAreaSize((pictureArea().size() * devicePixelRatioF()).toSize());
    m_document->load(url->toLocalFile());
    setWindowTitle(QFileInfo(url->toLocalFile()).fileName());
    showWhetherBusy();
    update();
    show();
    raise();
}

void QuickLookPanel::paintEvent(QPaintEvent*) {
    // The picture is drawn off the GUI thread; until one for this size is
    // ready, the last one stands in, scaled.
    const QImage& picture = m_document->picture();
    if (picture.isNull()) return;
    QPainter painter(this);
    const QRectF target = QuickLookDocument::documentRect(m_document->documentSize(), pictureArea());
    // The checkerboard is painted first and shows through wherever the picture is transparent.
    Checkerboard::paint(painter, target, 8, palette().color(QPalette::WindowText));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
}

void QuickLookPanel::closeEvent(QCloseEvent* event) {
    // The file is forgotten before closed is emitted, so a listener already sees an empty url, and
    // setting the same file later counts as a change.
    m_url.reset();
    m_document->clear();
    QDialog::closeEvent(event);
    emit closed();
}

void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    // Space closes it again, as it opened it.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        // Going through close() runs closeEvent, which clears the document and tells the owner.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
