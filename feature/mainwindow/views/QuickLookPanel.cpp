#include "mainwindow/views/QuickLookPanel.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

#include "shell/views/Checkerboard.h"
#include "trace/svg/SVGDrawing.h"

QuickLookPanel::QuickLookPanel(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setWindowFlag(Qt::Tool);
    resize(560, 480);
}

QuickLookPanel::~QuickLookPanel() = default;

bool QuickLookPanel::hasDocument() const {
    return m_renderer && m_renderer->isValid();
}

void QuickLookPanel::setUrl(const std::optional<QUrl>& url) {
    if (m_url == url) return;
    m_url = url;
    if (!url) {
        hide();
        return;
    }
    QFile file(url->toLocalFile());
    m_renderer = std::make_unique<SVGDrawing>(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    setWindowTitle(QFileInfo(url->toLocalFile()).fileName());
    update();
    show();
    raise();
}

void QuickLookPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
    if (!hasDocument()) return;
    QSizeF size = m_renderer->viewBoxF().size();
    if (size.isEmpty()) size = m_renderer->defaultSize();
    QRectF target(QPointF(), size.scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    Checkerboard::paint(painter, target, 8, palette().color(QPalette::WindowText));
    m_renderer->render(&painter, target);
}

void QuickLookPanel::closeEvent(QCloseEvent* event) {
    m_url.reset();
    QDialog::closeEvent(event);
    emit closed();
}

void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    // Space closes it again, as it opened it.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
