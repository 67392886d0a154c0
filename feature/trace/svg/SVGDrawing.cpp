#include "trace/svg/SVGDrawing.h"

#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include "trace/svg/SVGForQt.h"

struct SVGDrawing::Group {
    QPainterPath path;
    QBrush brush;
    QPen pen;
    // From the path's user space to the document's.
    QTransform transform;
};

SVGDrawing::SVGDrawing(const QByteArray& data) {
    SVGForQt::Prepared prepared = SVGForQt::prepare(data);
    for (const QByteArray& document : std::as_const(prepared.documents))
        m_documents.push_back(std::make_unique<QSvgRenderer>(document));
    for (qsizetype i = 0; i < prepared.groups.size() && size_t(i) < m_documents.size(); ++i) {
        const SVGForQt::LongGroup& g = prepared.groups[i];
        m_groups.push_back(
            {g.path, g.brush, g.pen, m_documents[size_t(i)]->transformForElement(g.placeholderID)});
    }
}

SVGDrawing::~SVGDrawing() = default;

bool SVGDrawing::isValid() const {
    return !m_documents.empty() && m_documents.front()->isValid();
}

QSize SVGDrawing::defaultSize() const {
    return m_documents.empty() ? QSize() : m_documents.front()->defaultSize();
}

QRectF SVGDrawing::viewBoxF() const {
    return m_documents.empty() ? QRectF() : m_documents.front()->viewBoxF();
}

void SVGDrawing::setViewBox(const QRectF& viewBox) {
    for (auto& document : m_documents) document->setViewBox(viewBox);
}

void SVGDrawing::setAspectRatioMode(Qt::AspectRatioMode mode) {
    m_aspectRatioMode = mode;
    for (auto& document : m_documents) document->setAspectRatioMode(mode);
}

void SVGDrawing::moveToThread(QThread* thread) {
    for (auto& document : m_documents) document->moveToThread(thread);
}

void SVGDrawing::render(QPainter* painter, const QRectF& bounds) {
    for (size_t i = 0; i < m_documents.size(); ++i) {
        m_documents[i]->render(painter, bounds);
        if (i >= m_groups.size()) continue;
        // The mapping Qt SVG uses from the view box to the bounds.
        QRectF target = bounds;
        if (target.isEmpty()) {
            const QPaintDevice* device = painter->device();
            target = device && device->width() > 0 && device->height() > 0
                         ? QRectF(0, 0, device->width(), device->height())
                         : QRectF(QPointF(0, 0), QSizeF(defaultSize()));
        }
        const QRectF source = viewBoxF();
        painter->save();
        if (!source.isEmpty() && source != target) {
            QSizeF scaled = source.size();
            if (m_aspectRatioMode == Qt::KeepAspectRatio) {
                scaled.scale(target.size(), Qt::KeepAspectRatio);
                painter->translate(target.x() + (target.width() - scaled.width()) / 2,
                                   target.y() + (target.height() - scaled.height()) / 2);
            } else {
                scaled = target.size();
                painter->translate(target.topLeft());
            }
            painter->scale(scaled.width() / source.width(), scaled.height() / source.height());
            painter->translate(-source.topLeft());
        }
        painter->setTransform(m_groups[i].transform, true);
        painter->setPen(m_groups[i].pen);
        painter->setBrush(m_groups[i].brush);
        painter->drawPath(m_groups[i].path);
        painter->restore();
    }
}
