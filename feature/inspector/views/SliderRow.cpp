/*
 * Maps a numeric option onto an integer slider, where position 0 is the lower bound and each
 * position adds `m_unit`. A user's move is turned into a value and offered to the owner; the
 * owner's value comes back through `showValue` with the slider's signals blocked, so the two
 * directions cannot feed each other.
 */
#include "inspector/views/SliderRow.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "inspector/views/PlainToolTip.h"

namespace {
// A snapped slider moves freely; this many positions per step stand in for that.
constexpr int snappedPositionsPerStep = 10;
}  // namespace

SliderRow::SliderRow(const InspectorControl& control, QWidget* parent)
    : QWidget(parent),
      m_lower(control.lower),
      m_slider(new QSlider(Qt::Horizontal, this)),
      m_value(new QLabel(this)) {
    const bool snapped = control.variant == InspectorControl::Variant::snapped;
    const int perStep = snapped ? snappedPositionsPerStep : 1;
    // For a range of 0 to 10 with step 0.5, a plain slider has positions 0 to 20 worth 0.5 each, a
    // snapped one 0 to 200 worth 0.05.
    m_unit = control.step / perStep;
    // Rounded, because the division can fall just short: 0.3 / 0.1 gives 2.999…, which a bare cast
    // would cut to 2.
    const int steps = static_cast<int>(std::lround((control.upper - control.lower) / control.step));
    m_slider->setRange(0, steps * perStep);
    m_slider->setSingleStep(perStep);
    m_slider->setPageStep(perStep * std::max(1, steps / 10));
    m_slider->setAccessibleName(control.label);

    auto* title = new QLabel(control.label, this);
    title->setTextFormat(Qt::PlainText);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setForegroundRole(QPalette::PlaceholderText);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* firstLine = new QHBoxLayout;
    firstLine->setContentsMargins(0, 0, 0, 0);
    firstLine->addWidget(title);
    firstLine->addStretch(1);
    firstLine->addWidget(m_value);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(firstLine);
    layout->addWidget(m_slider);

    if (!control.helpText.isEmpty()) setToolTip(plainToolTip(control.helpText));

    // Keyboard and wheel moves offer values without a press or release around them.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int position) { emit valueOffered(valueAt(position)); });
    connect(m_slider, &QSlider::sliderPressed, this, [this] { emit editingChanged(true); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { emit editingChanged(false); });
}

void SliderRow::showValue(double value, const QString& text) {
    m_value->setText(text);
    // A slider clamps an out-of-range value; showing it must not write it.
    const QSignalBlocker blocker(m_slider);
    // During a drag only the text follows; moving the handle to a snapped value would pull it from
    // under the pointer.
    if (!m_slider->isSliderDown()) m_slider->setValue(positionOf(value));
}

double SliderRow::valueAt(int position) const {
    return m_lower + position * m_unit;
}

int SliderRow::positionOf(double value) const {
    // NaN would pass through the clamp and has no integer to be cast to.
    if (!std::isfinite(value)) return m_slider->minimum();
    const double position = std::round((value - m_lower) / m_unit);
    return static_cast<int>(std::clamp(position, double(m_slider->minimum()), double(m_slider->maximum())));
}
