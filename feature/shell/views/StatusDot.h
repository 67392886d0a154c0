/*
 * Declares the dot widget, whose colour is its only state and stays an invalid QColor until one is
 * given.
 */
#pragma once

#include <QColor>
#include <QWidget>

// A filled circle of 7 × 7 in one colour.
class StatusDot final : public QWidget {
    Q_OBJECT

public:
    explicit StatusDot(const QColor& color = {}, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override { return {7, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
