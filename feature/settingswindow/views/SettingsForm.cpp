/*
 * Builds a scrollable column of titled sections. A caller adds sections in the order they should
 * appear and fills each returned rows layout itself, for which labelledRow makes ready rows.
 * finish has to come last, because the stretch it appends must sit below the final section to keep
 * the content at the top.
 */
#include "settingswindow/views/SettingsForm.h"

#include <QFrame>
#include <QHBoxLayout>

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrappingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The wrapped height depends on the width, so the minimum follows every resize and drops again
    // when the label gets wider. The inequality test stops the layout from being asked again once
    // the value has settled.
    const int needed = heightForWidth(width());
    if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent), m_content(new QWidget) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(4);
    setWidget(m_content);
}

SettingsForm::Section SettingsForm::addSection(const QString& header, const QString& footer) {
    Section section;
    if (!header.isEmpty()) {
        section.header = new QLabel(header, m_content);
        section.header->setTextFormat(Qt::PlainText);
        QFont font = section.header->font();
        font.setBold(true);
        section.header->setFont(font);
        // The first section starts flush at the top; a later one finds widgets in the layout and
        // gets 12 pixels above its header.
        section.header->setContentsMargins(4, m_layout->count() ? 12 : 0, 0, 2);
        m_layout->addWidget(section.header);
    }
    auto* box = new QFrame(m_content);
    box->setFrameShape(QFrame::StyledPanel);
    box->setObjectName(QStringLiteral("SettingsSectionBox"));
    section.box = box;
    section.rows = new QVBoxLayout(box);
    section.rows->setContentsMargins(12, 8, 12, 8);
    section.rows->setSpacing(6);
    m_layout->addWidget(box);
    // The footer is made even for an empty text and is then only hidden, so section.footer is
    // never null. section.header, in contrast, stays null when the header is empty.
    section.footer = new WrappingLabel(footer, m_content);
    section.footer->setForegroundRole(QPalette::PlaceholderText);
    QFont small = section.footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    section.footer->setFont(small);
    section.footer->setContentsMargins(4, 2, 4, 0);
    section.footer->setVisible(!footer.isEmpty());
    m_layout->addWidget(section.footer);
    return section;
}

QWidget* SettingsForm::labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(control);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

void SettingsForm::finish() {
    m_layout->addStretch(1);
}
