/*
 * Lays checkable buttons in a row and gives each its title's position as group id, so one index
 * serves the caller, the group and `picked`. Only clicks reach `picked`, including a click on the
 * segment already checked.
 */
#include "inspector/views/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QToolButton>

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
        m_group.addButton(button, static_cast<int>(i));
    }
    m_group.setExclusive(true);
    connect(&m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

void SegmentedPicker::setCurrentIndex(int index) {
    // With nothing checked the current index is -1, so asking for -1 again also ends here.
    if (index == currentIndex()) return;
    // An exclusive group keeps one button checked; let go of it to show none.
    m_group.setExclusive(false);
    for (QAbstractButton* button : m_group.buttons()) button->setChecked(m_group.id(button) == index);
    m_group.setExclusive(true);
}

int SegmentedPicker::currentIndex() const {
    return m_group.checkedId();
}
