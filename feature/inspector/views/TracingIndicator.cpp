/*
 * Shows a running trace as a turning spinner beside a text of the elapsed time. Each tick rewrites
 * the text from the start time and, while the widget is visible, arms a single-shot timer for the
 * next one. Hiding stops both timers, and showing starts them again.
 */
#include "inspector/views/TracingIndicator.h"

#include <QHBoxLayout>
#include <QPainter>

#include "inspector/TraceInspector.h"

namespace {
constexpr qint64 redrawMs = 500;
}

TracingIndicator::TracingIndicator(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new BusySpinner(this));
    layout->addWidget(m_label);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    setAccessibleName(QStringLiteral("Tracing"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TracingIndicator::tick);
    m_start = QDateTime::currentDateTime();
    tick();
}

void TracingIndicator::setStart(const QDateTime& start) {
    if (start == m_start) return;
    m_start = start;
    tick();
}

void TracingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tick();
}

void TracingIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void TracingIndicator::tick() {
    // A start later than the current clock counts as zero, which also keeps the remainder below
    // from going negative.
    const qint64 elapsedMs = std::max<qint64>(0, m_start.msecsTo(QDateTime::currentDateTime()));
    m_label->setText(TraceInspector::tracingText(static_cast<double>(elapsedMs) / 1000.0));
    // The next redraw falls on start + k × 0.5 s.
    if (isVisible()) m_timer.start(static_cast<int>(redrawMs - elapsedMs % redrawMs));
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    color.setAlphaF(0.2f);
    painter.setPen(QPen(color, 2));
    painter.drawEllipse(box);
    color.setAlphaF(0.75f);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // the 100-degree arc clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}
