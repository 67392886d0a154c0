/*
 * Keeps the zoom relative to the fit scale, while limits and zoom steps work on the effective
 * scale, fit × zoom. A zoom step therefore multiplies by the fit, clamps, moves the pan to match
 * and divides by the fit again.
 */
#include "preview/PreviewTransform.h"

#include <cmath>

PreviewTransform::PreviewTransform(QObject* parent) : QObject(parent) {}

void PreviewTransform::setZoom(double zoom) {
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    emit zoomChanged(zoom);
}

void PreviewTransform::setPan(QSizeF pan) {
    if (pan.width() == m_pan.width() && pan.height() == m_pan.height()) return;
    m_pan = pan;
    emit panChanged(pan);
}

void PreviewTransform::setFitScale(double fitScale) {
    if (fitScale == m_fitScale) return;
    m_fitScale = fitScale;
    emit fitScaleChanged(fitScale);
}

double PreviewTransform::clampScale(double scale) {
    // NaN needs its own test, since it fails both comparisons and would be returned as it is.
    if (std::isnan(scale) || scale < kMinScale) return kMinScale;
    if (scale >= kMaxScale) return kMaxScale;
    return scale;
}

double PreviewTransform::fitFor(QSizeF v, QSizeF r) {
    if (v.width() > 0 && v.height() > 0 && r.width() > 0 && r.height() > 0)
        return std::min(v.width() / r.width(), v.height() / r.height());
    return 1.0;
}

void PreviewTransform::panBy(QSizeF delta) {
    m_pan.rwidth() += delta.width();
    emit panChanged(m_pan);
    m_pan.rheight() += delta.height();
    emit panChanged(m_pan);
}

// Finds the reference point p under the anchor at the current scale, then picks the pan that puts
// p back there at the target scale. Example: view 400, reference 800, fit 0.5, no pan, anchor 100
// gives p = 200; at target 1 the pan is 400 − 100 − 200 = 100 and the zoom 2.
void PreviewTransform::zoomAbout(double current, double target, double fit, QPointF a, QSizeF v, QSizeF r) {
    QPointF p(0, 0);
    if (current > 0) {
        p = QPointF((a.x() - (v.width() / 2 + m_pan.width() - r.width() * current / 2)) / current,
                    (a.y() - (v.height() / 2 + m_pan.height() - r.height() * current / 2)) / current);
    }
    // Must precede any change of the pan, as p was worked out from the old one.
    setPan(QSizeF(r.width() * target / 2 + (a.x() - p.x() * target) - v.width() / 2,
                  r.height() * target / 2 + (a.y() - p.y() * target) - v.height() / 2));
    setZoom(target / fit);
}

void PreviewTransform::zoomBy(double factor, QPointF anchor, QSizeF viewSize, QSizeF referenceSize) {
    const double fit = fitFor(viewSize, referenceSize);
    // Written as a negation so that NaN stops here too.
    if (!(fit > 0)) return;
    const double current = fit * m_zoom;
    const double target = clampScale(factor * current);
    if (target == current) return;
    zoomAbout(current, target, fit, anchor, viewSize, referenceSize);
}

void PreviewTransform::smartZoom(QPointF point, QSizeF viewSize, QSizeF referenceSize) {
    const double fit = fitFor(viewSize, referenceSize);
    if (!(fit > 0)) return;
    double target = 1.0;
    // Compares scales only; the pan plays no part in choosing the direction.
    if (std::abs(fit * m_zoom - fit) >= 0.001) target = clampScale(fit);
    zoomAbout(fit * m_zoom, target, fit, point, viewSize, referenceSize);
}

void PreviewTransform::zoomBy(double factor) {
    if (!(m_fitScale > 0)) return;
    const double current = m_fitScale * m_zoom;
    const double target = clampScale(factor * current);
    if (target == current) return;
    // About the centre the pan just scales with the picture: 30 at scale 1 becomes 37.5 at 1.25.
    // The ratio uses the clamped target, so it holds at the limits too.
    const double ratio = target / current;
    m_pan.rwidth() *= ratio;
    emit panChanged(m_pan);
    m_pan.rheight() *= ratio;
    emit panChanged(m_pan);
    setZoom(target / m_fitScale);
}

int PreviewTransform::zoomPercent() const {
    return int(std::round(m_fitScale * m_zoom * 100.0));
}

void PreviewTransform::resetToFit() {
    setZoom(1.0);
    setPan(QSizeF(0, 0));
}

void PreviewTransform::showActualSize() {
    if (!(m_fitScale > 0)) return;
    // Cancels the fit scale: with a fit of 0.5 the zoom becomes 2 and zoomPercent gives 100.
    setZoom(1.0 / m_fitScale);
    setPan(QSizeF(0, 0));
}

bool PreviewTransform::isAtFit() const {
    return std::abs(m_zoom - 1.0) < 0.0001 && m_pan.width() == 0 && m_pan.height() == 0;
}
