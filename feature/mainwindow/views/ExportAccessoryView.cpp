/*
 * Offers the export profiles in a picker with a description under it. The model holds the choice:
 * a pick goes to setProfile(), and the widgets follow through profileChanged and refresh(), which
 * also fills them at construction. The model is kept by reference and must outlive the view.
 */
#include "mainwindow/views/ExportAccessoryView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "mainwindow/ExportPanelModel.h"

using namespace Qt::StringLiterals;

ExportAccessoryView::ExportAccessoryView(ExportPanelModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(u"ExportAccessoryView"_s);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new QLabel(ExportPanelModel::pickerLabel, this));
    m_picker = new QComboBox(this);
    m_picker->setObjectName(u"ExportProfilePicker"_s);
    m_picker->setAccessibleName(ExportPanelModel::pickerAccessibleName);
    for (const ExportProfile& profile : ExportProfile::allCases())
        m_picker->addItem(profile.title(), profile.rawValue());
    row->addWidget(m_picker);
    row->addStretch(1);
    column->addLayout(row);

    m_description = new QLabel(this);
    m_description->setObjectName(u"ExportProfileDescription"_s);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // At most 380 wide, wrapping onto as many lines as it needs.
    m_description->setFixedWidth(380);
    // Room for two lines even when the text needs one, so switching between such texts does not
    // shift the layout.
    m_description->setMinimumHeight(m_description->fontMetrics().lineSpacing() * 2);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_description->setFont(caption);
    column->addWidget(m_description, 0, Qt::AlignHCenter);

    // activated reports the user's picks only, not setCurrentIndex, so refresh() cannot loop back
    // into the model.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (const auto profile = ExportProfile::fromRawValue(m_picker->itemData(index).toString()))
            m_model.setProfile(*profile);
    });
    connect(&m_model, &ExportPanelModel::profileChanged, this, &ExportAccessoryView::refresh);
    refresh();
}

void ExportAccessoryView::refresh() {
    const QSignalBlocker block(m_picker);
    // Looked up by the raw value stored as item data, so titles and positions do not matter. A
    // value not in the list gives -1, which leaves nothing selected.
    m_picker->setCurrentIndex(m_picker->findData(m_model.profile().rawValue()));
    m_description->setText(m_model.description());
}
