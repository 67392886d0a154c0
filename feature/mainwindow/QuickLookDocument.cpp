#include "mainwindow/QuickLookDocument.h"

#include <QFile>
#include <QtConcurrent>

#include "shell/GuiContinuation.h"
#include "shell/TaskPools.h"
#include "trace/svg/SVGDrawing.h"

QuickLookDocument::QuickLookDocument(QObject* parent) : QObject(parent) {}

QuickLookDocument::~QuickLookDocument() = default;

void QuickLookDocument::load(const QString& path) {
    const int generation = ++m_generation;
    m_loading = true;
    m_drawing.reset();
    emit changed();
    QtConcurrent::run(TaskPools::userInitiated(), [path] {
        return prepare(path);
    }).then(guiContext(), guardedBy(this, [this, generation](std::shared_ptr<SVGDrawing> drawing) {
                if (generation != m_generation) return;
                m_loading = false;
                m_drawing = std::move(drawing);
                emit changed();
            }));
}

void QuickLookDocument::clear() {
    ++m_generation;
    m_loading = false;
    m_drawing.reset();
    emit changed();
}

std::shared_ptr<SVGDrawing> QuickLookDocument::prepare(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    auto drawing = std::make_shared<SVGDrawing>(file.readAll());
    if (!drawing->isValid()) return nullptr;
    // Drawn and let go on the GUI thread.
    drawing->moveToThread(guiContext()->thread());
    return drawing;
}

QRectF QuickLookDocument::documentRect(const SVGDrawing& drawing, const QRectF& area) {
    QSizeF size = drawing.viewBoxF().size();
    if (size.isEmpty()) size = drawing.defaultSize();
    QRectF target(QPointF(), size.scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    return target;
}
