/*
 * Reads an SVG file and draws it for a given pixel size on a worker pool, keeping only the newest
 * outcome. load() prepares the document in one job, whose continuation on the GUI thread stores it
 * and calls drawPicture(); that starts a second job for the image. Cancel tokens stop work that is
 * no longer wanted, and two counters discard results that arrive too late. Resizing goes through a
 * timer to drawPicture() and reuses the prepared document.
 */
#include "mainwindow/QuickLookDocument.h"

#include <QFile>
#include <QPainter>
#include <cmath>
#include <mutex>

#include "shell/GuiContinuation.h"
#include "shell/TaskPools.h"
#include "trace/svg/SVGDrawing.h"

// The prepared document, drawn by one job at a time: a stopped draw may
// still be on its way out when the next one starts.
struct QuickLookDocument::Prepared {
    std::mutex drawing;
    std::shared_ptr<SVGDrawing> document;
};

QuickLookDocument::QuickLookDocument(QObject* parent) : QObject(parent) {
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(120);
    connect(&m_redraw, &QTimer::timeout, this, &QuickLookDocument::drawPicture);
}

QuickLookDocument::~QuickLookDocument() {
    m_loadCancel.cancel();
    m_drawCancel.cancel();
}

void QuickLookDocument::load(const QString& path) {
    clear();
    const int generation = m_generation;
    m_loading = true;
    const CancelToken cancel = m_loadCancel;
    TaskPools::run(TaskPools::userInitiated(), [path, cancel] {
        auto prepared = std::make_shared<Prepared>();
        prepared->document = prepare(path, cancel);
        return prepared;
    }).then(guiContext(), guardedBy(this, [this, generation](std::shared_ptr<Prepared> prepared) {
                // Cancelling is not enough: a job may have finished with its result already queued
                // for this thread when clear() ran.
                if (generation != m_generation) return;
                if (!prepared->document) {
                    m_loading = false;
                    emit changed();
                    return;
                }
                m_prepared = std::move(prepared);
                m_documentSize = documentSize(*m_prepared->document);
                // m_loading stays true from reading through to the finished picture.
                drawPicture();
            }));
}

void QuickLookDocument::clear() {
    ++m_generation;
    m_loadCancel.cancel();
    m_drawCancel.cancel();
    // New tokens, so that the jobs started next do not begin cancelled.
    m_loadCancel = CancelToken();
    m_drawCancel = CancelToken();
    m_redraw.stop();
    m_loading = false;
    m_prepared.reset();
    m_documentSize = QSizeF();
    m_picture = QImage();
    emit changed();
}

void QuickLookDocument::setAreaSize(QSize pixels) {
    if (pixels == m_area) return;
    m_area = pixels;
    // Starting a running timer restarts it, so sizes less than 120 ms apart end in one draw.
    // Before the document is ready the size is only stored, and load() draws with it.
    if (m_prepared) m_redraw.start();
}

void QuickLookDocument::drawPicture() {
    if (!m_prepared || m_area.isEmpty()) return;
    m_drawCancel.cancel();
    m_drawCancel = CancelToken();
    m_loading = true;
    const int generation = m_generation;
    // Two draws of one document share m_generation; this second counter tells them apart.
    const int pictureGeneration = ++m_pictureGeneration;
    // The job's own pointer keeps the document alive when clear() drops m_prepared meanwhile.
    TaskPools::run(TaskPools::userInitiated(), [prepared = m_prepared, area = m_area, cancel = m_drawCancel] {
        const std::lock_guard lock(prepared->drawing);
        return draw(*prepared->document, area, cancel);
    }).then(guiContext(), guardedBy(this, [this, generation, pictureGeneration](QImage picture) {
                if (generation != m_generation || pictureGeneration != m_pictureGeneration) return;
                m_loading = false;
                // A draw that gave nothing leaves the previous picture in place.
                if (!picture.isNull()) m_picture = std::move(picture);
                emit changed();
            }));
}

QRectF QuickLookDocument::documentRect(QSizeF size, const QRectF& area) {
    // A 200x100 document in a 100x100 area becomes 100x50, with its top at 25.
    QRectF target(QPointF(), size.scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    return target;
}

QSizeF QuickLookDocument::documentSize(const SVGDrawing& drawing) {
    QSizeF size = drawing.viewBoxF().size();
    if (size.isEmpty()) size = drawing.defaultSize();
    return size;
}

std::shared_ptr<SVGDrawing> QuickLookDocument::prepare(const QString& path, const CancelToken& cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    auto drawing = std::make_shared<SVGDrawing>(file.readAll(), cancel);
    if (!drawing->isValid()) return nullptr;
    return drawing;
}

QImage QuickLookDocument::draw(SVGDrawing& drawing, QSize area, const CancelToken& cancel) {
    const QSizeF size = documentRect(documentSize(drawing), QRectF(QPointF(), QSizeF(area))).size();
    // Written as a negated >= so that NaN is refused too. A 1000x1 document in 100x100 would be
    // 0.1 high and gives no picture.
    if (!(size.width() >= 0.5) || !(size.height() >= 0.5) || cancel.isCancelled()) return {};
    QImage picture(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))),
                   QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return {};
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Rendered to the rounded pixel size, so the drawing reaches the image's edges.
        drawing.render(&painter, QRectF(QPointF(), QSizeF(picture.size())), cancel);
    }
    // A cancelled render may have stopped halfway.
    if (cancel.isCancelled()) return {};
    return picture;
}
