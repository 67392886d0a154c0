#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "inspector/InspectorControl.h"

// One numeric option: its title and value text on the first line, the slider
// below. Shows values given to it without writing them back; reports what
// the user offers and when a drag starts and ends.
class SliderRow final : public QWidget {
    Q_OBJECT

public:
    explicit SliderRow(const InspectorControl& control, QWidget* parent = nullptr);

    // Moves the slider to the value (clamped, as a slider must) and shows the text.
    void showValue(double value, const QString& text);

    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }

signals:
    // The user moved the slider (drag, click, keyboard or wheel).
    void valueOffered(double value);
    void editingChanged(bool editing);

private:
    double valueAt(int position) const;
    int positionOf(double value) const;

    double m_lower;
    double m_unit;  // value per slider position
    QSlider* m_slider;
    QLabel* m_value;
};
