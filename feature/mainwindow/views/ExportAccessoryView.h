#pragma once

#include <QWidget>

class ExportPanelModel;
class QComboBox;
class QLabel;

// The profile picker under an export panel: "Export as:" with the four
// profiles, and the chosen profile's description below.
class ExportAccessoryView final : public QWidget {
    Q_OBJECT

public:
    explicit ExportAccessoryView(ExportPanelModel& model, QWidget* parent = nullptr);

    QComboBox* picker() const { return m_picker; }
    QLabel* descriptionLabel() const { return m_description; }

private:
    void refresh();

    ExportPanelModel& m_model;
    QComboBox* m_picker = nullptr;
    QLabel* m_description = nullptr;
};
