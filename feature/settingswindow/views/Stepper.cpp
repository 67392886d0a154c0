#include "settingswindow/views/Stepper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

Stepper::Stepper(const QString& accessibleName, QWidget* parent)
    : QWidget(parent), m_value(new QLabel(this)), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_value->setForegroundRole(QPalette::PlaceholderText);
    QFont digits = m_value->font();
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
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_up, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

void Stepper::setText(const QString& text) {
    m_value->setText(text);
}

void Stepper::setStepsEnabled(bool up, bool down) {
    m_up->setEnabled(up);
    m_down->setEnabled(down);
}

void Stepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        emit stepped(1);
    } else if (event->key() == Qt::Key_Down) {
        emit stepped(-1);
    } else {
        QWidget::keyPressEvent(event);
    }
}
