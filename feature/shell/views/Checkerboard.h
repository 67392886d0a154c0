#pragma once

#include <QWidget>

class QPainter;

// A transparency checkerboard over the whole widget: the area in the text
// colour at 5 %, then, from the top-left corner, every cell of side `square`
// whose row plus column is even at 10 %.
class Checkerboard : public QWidget {
    Q_OBJECT

public:
    explicit Checkerboard(double square = 8, QWidget* parent = nullptr);

    double square() const { return m_square; }

    // Draws the pattern into `area` (shared with views that paint it
    // themselves).
    static void paint(QPainter& painter, const QRectF& area, double square, const QColor& primary);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_square;
};
