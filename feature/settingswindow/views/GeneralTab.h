/*
 * Declares the General page, which keeps a reference to its settings model and pointers to the
 * controls that refresh() rewrites; the icon model is only handed on to the picker.
 */
#pragma once

#include <QMap>
#include <QWidget>

#include "settingswindow/GeneralTabModel.h"

class DockIconPickerModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class Stepper;

// The General tab: shows GeneralTabModel and forwards every edit to it.
class GeneralTab final : public QWidget {
    Q_OBJECT

public:
    GeneralTab(GeneralTabModel& model, DockIconPickerModel& icons, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    // Held by reference, so the model must outlive the tab.
    GeneralTabModel& m_model;
    QMap<GeneralTabModel::Toggle, QCheckBox*> m_toggles;
    QComboBox* m_saveLocation = nullptr;
    // Rows are kept apart from their fields so that captions hide too.
    QWidget* m_folderRow = nullptr;
    QLineEdit* m_savePath = nullptr;
    QWidget* m_templateRow = nullptr;
    QWidget* m_previewRow = nullptr;
    QLineEdit* m_template = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_fileNamesFooter = nullptr;
    Stepper* m_palette = nullptr;
    QLabel* m_concurrency = nullptr;
    QSlider* m_concurrencySlider = nullptr;
};
