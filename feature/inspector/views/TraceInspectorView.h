#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>
#include <optional>

#include "inspector/InfoTabContent.h"
#include "inspector/InspectorControl.h"

class BusySpinner;
class SavePresetSheet;
class SegmentedPicker;
class SliderRow;
class TraceInspector;
class TracingIndicator;
class QFormLayout;
class QVBoxLayout;

// The trace inspector's column: the tab picker, the status header with its
// stop button, and the Trace tab's option sections or the Info tab. Builds
// every control once from the model's control table and updates it on the
// model's `changed` signal; showing a value never writes it back.
//
// Seeds the model the first time it is shown. The model must outlive it.
class TraceInspectorView final : public QWidget {
    Q_OBJECT

public:
    explicit TraceInspectorView(TraceInspector& model, QWidget* parent = nullptr);
    ~TraceInspectorView() override;

    TraceInspector& model() const { return m_model; }

    // The widgets, for tests and screenshots.
    QWidget* controlRow(const QString& id) const;
    SliderRow* sliderRow(const QString& id) const;
    QCheckBox* toggle(const QString& id) const;
    SegmentedPicker* segments(const QString& id) const;
    QComboBox* menu(const QString& id) const;
    QToolButton* disclosure(const QString& id) const;
    QLabel* sectionFooter(InspectorSection section) const { return m_footers.value(section); }
    QStringList sectionTitles() const;
    QLabel* warningIcon() const { return m_warningIcon; }
    SegmentedPicker* tabPicker() const { return m_tabPicker; }
    QStackedWidget* pages() const { return m_pages; }
    QComboBox* presetPicker() const { return m_presetPicker; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* saveAsPresetButton() const { return m_saveAsPreset; }
    QToolButton* stopButton() const { return m_stop; }
    SavePresetSheet* sheet() const { return m_sheet; }
    // The Info tab's content (filled by the model's info rows).
    QWidget* infoPage() const { return m_infoPage; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* openButton() const { return m_open; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ControlWidgets {
        const InspectorControl* control = nullptr;
        QWidget* row = nullptr;
        QCheckBox* toggle = nullptr;
        SliderRow* slider = nullptr;
        SegmentedPicker* segments = nullptr;
        QComboBox* menu = nullptr;
        QToolButton* disclosure = nullptr;
        QWidget* group = nullptr;  // the rows a disclosure control shows
    };

    QWidget* buildHeader();
    QWidget* buildTracePage();
    QWidget* buildSection(InspectorSection section);
    QWidget* buildPresetContent();
    void buildInfoPage();
    QWidget* buildInfoSection(const InfoTabContent::Section& section, QWidget* parent);
    ControlWidgets buildControl(const InspectorControl& control, QWidget* parent);
    const ControlWidgets* widgets(const QString& id) const;

    void refresh();
    void refreshHeader();
    void refreshPresets();
    void refreshControls();
    void refreshSheet();
    void refreshInfo();

    TraceInspector& m_model;
    QList<ControlWidgets> m_controls;
    QMap<InspectorSection, QLabel*> m_footers;
    QMap<InspectorSection, QLabel*> m_titles;
    QLabel* m_warningIcon = nullptr;

    SegmentedPicker* m_tabPicker = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_headerIcon = nullptr;
    TracingIndicator* m_indicator = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_headerText = nullptr;
    QToolButton* m_stop = nullptr;
    QShortcut* m_stopShortcut = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_infoPage = nullptr;
    QWidget* m_infoSections = nullptr;
    std::optional<InfoTabContent> m_shownInfo;
    QLabel* m_buttonsFooter = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_open = nullptr;
    QShortcut* m_copyShortcut = nullptr;

    QComboBox* m_presetPicker = nullptr;
    QStringList m_presetRows;
    QPushButton* m_reset = nullptr;
    QPushButton* m_saveAsPreset = nullptr;
    QPointer<SavePresetSheet> m_sheet;
};
