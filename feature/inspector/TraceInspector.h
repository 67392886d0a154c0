#pragma once

#include <QDateTime>
#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "inspector/InfoTabContent.h"
#include "inspector/InspectorControl.h"
#include "inspector/TraceChange.h"
#include "inspector/TraceInfo.h"
#include "inspector/TraceStatus.h"
#include "settings/ConversionSettings.h"
#include "shell/StoredSettings.h"

class SettingsStore;

// The model of a preview window's trace inspector: a working copy of the
// tracing options that the option sections edit, the preset under which the
// inspector works, and the reporting of every change to the preview.
//
// Lifetime: the preview makes one when its inspector column shows, sets the
// inputs, and calls `seed()` when it is first shown (the view does so in its
// show event; a second call does nothing). It drops the model when the
// column hides; a new one seeds again. Inputs set later never seed again.
//
// Reports: `onSettingsChanged(presetName, settings, change)` is emitted
// synchronously for the seeded report and for every editing or committed
// change; a report equal to the last one is dropped, except the committed
// report that closes a drag. The preview forwards seeded reports to
// TraceSession::seed and the others to TraceSession::request (interacting
// while editing). `onRetrace` asks for a trace from scratch (the responsive
// switch changed), `onStop` to stop the running trace, `onCopySVG` and
// `onOpenExternally` come from the Info tab. All five are plain signals; use
// direct connections.
//
// The custom presets are not followed here: the preview reloads them on
// AppEvents::customPresetsUpdated and hands the new map to
// `setAvailablePresets`.
//
// Threading: GUI thread only. The store's `changed` for the followed keys
// (see below) may arrive from other threads as queued calls.
class TraceInspector final : public QObject {
    Q_OBJECT

public:
    enum class Tab { trace, info };

    // The stored settings of the inspector.
    static inline const QString& tabKey = StoredSettings::previewInspectorTab.key;
    static inline const QString& quantizeColorsEnabledKey = StoredSettings::quantizeColorsEnabled.key;
    static inline const QString& quantizeColorCountKey = StoredSettings::quantizeColorCount.key;
    static inline const QString& autoOptimizeEnabledKey = StoredSettings::autoOptimizeEnabled.key;
    static inline const QString& advancedCurvesKey = StoredSettings::previewInspectorAdvancedCurves.key;

    // Slider drags of refit rows report committed after a full trace faster
    // than this (seconds, strict).
    static constexpr double quickFullTraceSeconds = 0.15;

    static QString rawValue(Tab tab);
    static QString title(Tab tab);
    // Exactly "trace" or "info".
    static std::optional<Tab> tabFromRawValue(const QString& raw);

    explicit TraceInspector(SettingsStore& store, QObject* parent = nullptr);

    // Inputs, given by the preview.
    void setActualPreset(const std::optional<QString>& name);
    void setOpeningSettings(const std::optional<ConversionSettings>& settings);
    // The built-in presets overlaid with the custom ones.
    void setAvailablePresets(const QMap<QString, ConversionSettings>& presets);
    void setInfo(const TraceInfo& info);
    // After seeding, a status unlike the last one runs `statusDidChange`.
    void setStatus(const TraceStatus& status);

    const QMap<QString, ConversionSettings>& availablePresets() const { return m_availablePresets; }
    const TraceInfo& info() const { return m_info; }
    const TraceStatus& status() const { return m_status; }

    // Stored settings, read and written through the store.
    QString selectedTab() const;
    void setSelectedTab(const QString& raw);
    // The tab shown: info only for exactly "info".
    Tab currentTab() const;
    QString globalConversionPreset() const;
    bool quantizeColorsEnabled() const;
    qint64 quantizeColorCount() const;
    bool autoOptimizeEnabled() const;
    QString svgOptimizationPreset() const;
    bool responsiveOutput() const;
    void setResponsiveOutput(bool on);
    bool showAdvancedCurves() const;
    void setShowAdvancedCurves(bool expanded);
    // "off" while optimization is off, else the stored preset. Writing "off"
    // turns optimization off only; any other value turns it on, then stores
    // the value as the preset.
    QString optimizationLevel() const;
    void setOptimizationLevel(const QString& level);

    // View state.
    const QString& selectedPreset() const { return m_selectedPreset; }
    const ConversionSettings& settings() const { return m_settings; }
    // Stores the working settings; a real change is reported (editing during
    // an interacting drag, else committed).
    void setSettings(const ConversionSettings& settings);
    const ConversionSettings& baseline() const { return m_baseline; }
    const std::optional<ConversionSettings>& lastReported() const { return m_lastReported; }
    TraceChange lastChange() const { return m_lastChange; }
    bool isInteracting() const { return m_isInteracting; }
    std::optional<double> lastFullDuration() const { return m_lastFullDuration; }
    // The working settings differ from the selected preset's.
    bool isChanged() const { return !(m_settings == m_baseline); }

    // Change reporting.
    void seed();
    void applyPreset(const QString& name);
    void report(TraceChange change);
    void settingsDidChange();
    void sliderEditingChanged(bool editing, bool refit);
    void statusDidChange(const TraceStatus& status);
    // The working settings with the stored colour-reduction values in place
    // of their own two fields.
    ConversionSettings reportedSettings() const;

    // Preset section.
    QStringList presetOptions() const;
    void selectPreset(const QString& name);
    bool canReset() const { return isChanged(); }
    void reset();
    bool canSaveAsPreset() const { return isChanged(); }
    QString saveAsPresetHelpText() const;
    QString suggestedPresetName() const;
    // "Save as Preset…": opens the sheet with the suggested name.
    void beginSavePreset();

    // The save-as-preset sheet.
    bool showingSavePreset() const { return m_showingSavePreset; }
    const QString& newPresetName() const { return m_newPresetName; }
    void setNewPresetName(const QString& name);
    bool canSavePreset() const;
    // Stores the reported settings under the trimmed name and selects it.
    // False, with the sheet left open, when the name is refused or the
    // store could not be written (`savePresetError` then says so).
    bool savePreset();
    void cancelSavePreset();
    const QString& savePresetError() const { return m_savePresetError; }

    // Option sections.
    static QString sectionTitle(InspectorSection section);
    static const QList<InspectorSection>& traceSections();
    static const InspectorControl* control(const QString& id);
    QString sectionFooter(InspectorSection section) const;
    // The SVG Optimization note is the aggressive preset's warning.
    bool showsAggressiveWarning() const;
    QVariant controlValue(const QString& id) const;
    // Writes through the control's binding (snapped sliders snap first).
    void setControlValue(const QString& id, const QVariant& value);
    QString controlValueText(const QString& id) const;
    bool isControlVisible(const QString& id) const;
    bool isControlEnabled(const QString& id) const;
    // The option holding the bound value; -1 when none does.
    int selectedOptionIndex(const QString& id) const;
    void chooseOption(const QString& id, int index);

    // Status header.
    struct Header {
        enum class Kind { tracingSince, tracing, proxy, traced, idle };
        Kind kind = Kind::idle;
        QString text;
        bool showsStop = false;
    };
    Header header(const QDateTime& now) const;
    // The running-trace indicator's text after `elapsed` seconds.
    static QString tracingText(double elapsedSeconds);
    // The stop button's action: asks the preview to stop while tracing.
    void stop();

    // The Info tab's rows for the current info and status.
    InfoTabContent infoContent() const { return InfoTabContent::make(m_info, m_status.isProxy); }
    // The shortcut of "Copy SVG Code".
    static QKeySequence copySVGShortcut();

    void copySVG() { emit onCopySVG(); }
    void openExternally() { emit onOpenExternally(); }

signals:
    void onSettingsChanged(const QString& presetName, const ConversionSettings& settings, TraceChange change);
    void onRetrace();
    void onStop();
    void onCopySVG();
    void onOpenExternally();

    // For views: something shown changed (settings, selection, stored keys,
    // presets, the sheet, status or info).
    void changed();

private:
    void storeChanged(const QString& key);

    SettingsStore& m_store;

    std::optional<QString> m_actualPreset;
    std::optional<ConversionSettings> m_openingSettings;
    QMap<QString, ConversionSettings> m_availablePresets;
    TraceInfo m_info;
    TraceStatus m_status;

    // Last values read of the observed keys: the store signals every write.
    bool m_cachedQuantizeEnabled = false;
    qint64 m_cachedQuantizeCount = StoredSettings::quantizeColorCount.defaultValue;
    bool m_cachedResponsive = false;

    QString m_selectedPreset = QStringLiteral("Balanced");
    ConversionSettings m_settings = ConversionSettings::defaults();
    ConversionSettings m_baseline = ConversionSettings::defaults();
    std::optional<ConversionSettings> m_lastReported;
    TraceChange m_lastChange = TraceChange::seeded;
    bool m_isInteracting = false;
    bool m_didSeed = false;
    std::optional<double> m_lastFullDuration;
    bool m_showingSavePreset = false;
    QString m_newPresetName;
    QString m_savePresetError;
};
