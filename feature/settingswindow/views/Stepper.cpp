/*
 * Shows a value text beside two small buttons and turns clicks and arrow keys into stepped(1) or
 * stepped(-1). It does not change its own text on a step: the receiver of the signal works out the
 * new value and hands it back through setText, which also notifies assistive technology. The
 * accessibility class reads that same text, so the spoken and the visible value agree.
 */
#include "settingswindow/views/Stepper.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A screen reader hears a stepper as a spin box with its value.
class StepperAccessible final : public QAccessibleWidget {
public:
    explicit StepperAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::SpinBox) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return static_cast<const Stepper*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* stepperAccessible(const QString& className, QObject* object) {
    // The name must match the class name that Qt's meta-object reports, so renaming Stepper means
    // changing it here too. A null result lets Qt try its other factories for other widgets.
    if (className == QLatin1String("Stepper") && object && object->isWidgetType())
        return new StepperAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

Stepper::Stepper(const QString& accessibleName, QWidget* parent)
    : QWidget(parent), m_value(new QLabel(this)), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    // Factories are registered for the whole process, so the static initialiser installs this one
    // with the first stepper and not again.
    static const bool installed = [] {
        QAccessible::installFactory(stepperAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_value->setForegroundRole(QPalette::PlaceholderText);
    QFont digits = m_value->font();
    // In a fixed-width font the label keeps its width when 11 becomes 88, so the buttons beside it
    // do not shift.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    m_value->setFont(digits);
    m_value->setTextFormat(Qt::PlainText);
    layout->addWidget(m_value);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(0);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(accessibleName + QStringLiteral(" up"));
    m_down->setAccessibleName(accessibleName + QStringLiteral(" down"));
    for (QToolButton* b : {m_up, m_down}) {
        b->setFixedSize(18, 11);
        // Holding a button down emits clicked repeatedly, so one long press gives many steps.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_up, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

void Stepper::setText(const QString& text) {
    // An unchanged text returns early, so that a screen reader is not told of a change that did
    // not happen.
    if (m_value->text() == text) return;
    m_value->setText(text);
    QAccessibleValueChangeEvent changed(this, text);
    QAccessible::updateAccessibility(&changed);
}

QString Stepper::text() const {
    return m_value->text();
}

void Stepper::setStepsEnabled(bool up, bool down) {
    m_up->setEnabled(up);
    m_down->setEnabled(down);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    // Keys report a step whatever the enabled state of the buttons, so the receiver has to keep
    // the value in its range.
    if (event->key() == Qt::Key_Up) {
        emit stepped(1);
    } else if (event->key() == Qt::Key_Down) {
        emit stepped(-1);
    } else {
        QWidget::keyPressEvent(event);
    }
}
