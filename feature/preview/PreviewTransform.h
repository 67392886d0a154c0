#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

// Zoom, pan and fit scale shared by every pane of one preview window. The
// effective scale is fitScale × zoom view points per reference unit; a picture
// of reference size R in a view V has its top-left corner at
// V / 2 + pan − R × scale / 2. Zooming clamps the effective scale to 0.05…64.
//
// Threading: GUI thread only. Setters notify only when the value changes.
class PreviewTransform final : public QObject {
    Q_OBJECT

public:
    static constexpr double kMinScale = 0.05;
    static constexpr double kMaxScale = 64.0;

    explicit PreviewTransform(QObject* parent = nullptr);

    double zoom() const { return m_zoom; }
    QSizeF pan() const { return m_pan; }
    double fitScale() const { return m_fitScale; }

    void setZoom(double zoom);
    void setPan(QSizeF pan);
    void setFitScale(double fitScale);

    // Effective scale limits; NaN counts as too small.
    static double clampScale(double scale);
    // min(V.w / R.w, V.h / R.h) when all four are positive, else 1.
    static double fitFor(QSizeF viewSize, QSizeF referenceSize);

    void panBy(QSizeF delta);
    // Zooms by `factor` keeping the reference point under `anchor` in place.
    void zoomBy(double factor, QPointF anchor, QSizeF viewSize, QSizeF referenceSize);
    // At fit: to one reference unit per point about `point`; otherwise back to fit.
    void smartZoom(QPointF point, QSizeF viewSize, QSizeF referenceSize);
    // Zooms about the view centre with the stored fit scale (toolbar steps).
    void zoomBy(double factor);
    int zoomPercent() const;
    void resetToFit();
    void showActualSize();
    bool isAtFit() const;

signals:
    void zoomChanged(double zoom);
    void panChanged(QSizeF pan);
    void fitScaleChanged(double fitScale);

private:
    void zoomAbout(double current, double target, double fit, QPointF anchor, QSizeF viewSize,
                   QSizeF referenceSize);

    double m_zoom = 1.0;
    QSizeF m_pan{0, 0};
    double m_fitScale = 1.0;
};
