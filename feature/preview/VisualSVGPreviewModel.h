#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "inspector/TraceChange.h"
#include "inspector/TraceInfo.h"
#include "inspector/TraceStatus.h"
#include "preview/DecodedPreviewImage.h"
#include "preview/PreviewInputs.h"
#include "preview/PreviewMode.h"
#include "preview/PreviewPaneContent.h"
#include "trace/records/CancelToken.h"
#include "trace/records/ExportProfile.h"
#include "trace/records/TraceState.h"
#include "trace/svg/SVGMetrics.h"

class CompareDividerModel;
class ExportMonitor;
class PreviewTransform;
class TraceSession;
class TraceEngine;

// Where an export goes: the file chosen in the export panel and the profile
// picked there.
struct PreviewExportChoice {
    QString path;
    ExportProfile profile = ExportProfile::standard;
};

// Everything one preview window shows: the decoded original and SVG, the
// view mode, the shared transform, the pane contents and the texts around
// them. Loading decodes both pictures off the GUI thread.
//
// Threading: GUI thread only; decoding and measuring run on the task pools
// and come back through continuations on this object.
class VisualSVGPreviewModel final : public QObject {
    Q_OBJECT

public:
    explicit VisualSVGPreviewModel(PreviewInputs inputs, QObject* parent = nullptr);
    ~VisualSVGPreviewModel() override;

    const PreviewInputs& inputs() const { return m_inputs; }
    // New inputs for the same result (its identity unchanged); state is kept.
    void setInputs(PreviewInputs inputs);

    // Decodes what is missing, measures the opening SVG, settles the mode.
    void loadPreview();
    bool isLoaded() const { return m_loaded; }

    const QByteArray& svgData() const { return m_svgData; }
    const std::optional<DecodedPreviewImage>& originalImage() const { return m_originalImage; }
    const std::optional<DecodedPreviewImage>& svgImage() const { return m_svgImage; }
    PreviewTransform* transform() const { return m_transform; }

    PreviewMode previewMode() const { return m_previewMode; }
    // Without the original only the SVG can be shown: other modes turn back to svg.
    void setPreviewMode(PreviewMode mode);
    bool isFlipped() const { return m_isFlipped; }
    void setFlipped(bool flipped);

    bool showInspector() const;
    void setShowInspector(bool show);
    void toggleInspector();
    // True while this window's own toggle changes the stored setting: its
    // column animates, other windows follow at once.
    bool isTogglingInspector() const { return m_togglingInspector; }

    const std::optional<SVGMetrics::Measurement>& currentMetrics() const { return m_currentMetrics; }
    const QString& currentPreset() const { return m_currentPreset; }
    const std::optional<ConversionSettings>& currentSettings() const { return m_currentSettings; }
    bool hasChanges() const { return m_hasChanges; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString>& conversionError() const { return m_conversionError; }
    void setConversionError(std::optional<QString> error);
    // The size of the reduced trace on screen, when it is one.
    void setProxySize(std::optional<qint64> maxDimension);

    qint64 displayedSVGFileSize() const;
    // "1,234 paths" in the user's locale; none for no count or below 1.
    std::optional<QString> pathCountText() const;
    // "Preview at N px" while a reduced trace is shown.
    std::optional<QString> proxyBadgeText() const;
    // Pixel size · sizes · paths · preset, the parts that are known.
    QString windowSubtitle() const;
    QString displayedPreset() const;

    // The numbers the inspector's Info tab shows for the SVG on screen.
    TraceInfo traceInfo() const;

    PreviewPaneContent svgPane() const;
    PreviewPaneContent originalPane() const;
    // Original leading unless flipped.
    std::optional<PreviewPaneContent> leadingPane() const;
    std::optional<PreviewPaneContent> trailingPane() const;

    // The SVG text on the clipboard (nothing when it is not UTF-8).
    void copySVG();
    // A temporary copy named after the file, opened in the default application.
    void openInDefaultApp();
    // How URLs are opened (tests replace it).
    std::function<bool(const QUrl&)> urlOpener;

    static std::optional<QString> pathCountText(std::optional<qint64> count);
    static QString pixelSizeText(QSizeF size);

    // Comparison divider and export progress of this window.
    CompareDividerModel* divider() const { return m_divider; }
    ExportMonitor* exportMonitor() const { return m_exportMonitor; }

    // Live re-trace: one session for the original file, made after loading.
    TraceSession* session() const { return m_session; }
    const TraceStatus& traceStatus() const { return m_traceStatus; }
    void handleSettingsChange(const QString& presetName, const ConversionSettings& settings,
                              TraceChange change);
    void retrace();
    void stopTracing();
    // Applied one at a time; while one is measured and decoded only the
    // newest waiting state is kept.
    void applyTraceState(const TraceState& state);
    // The engine new sessions trace with (tests script one); the current
    // engine of the shared vectorizer when unset.
    std::function<std::shared_ptr<TraceEngine>()> engineProvider;

    // Save and export.
    void saveRetraced();
    void exportCurrent(const std::optional<ExportProfile>& profile);
    // The export panel: suggested name, folder, profile; answers the chosen
    // file and profile, or none when cancelled. Installed by the view.
    std::function<void(const QString&, const std::optional<QString>&, std::optional<ExportProfile>,
                       std::function<void(std::optional<PreviewExportChoice>)>)>
        chooseExportFile;
    // Writes a chosen export (the profile's SVG, optimized for export).
    void runExport(const PreviewExportChoice& choice);
    // The text the banner shows for an export without a source image.
    static QString sourceUnavailableText();

    // The view state now, sent to onStateChanged when there is one.
    PreviewState currentState() const;
    void reportState();

signals:
    void savingChanged();
    void hasChangesChanged();
    void traceStatusChanged();
    void imagesChanged();
    void previewModeChanged(PreviewMode mode);
    void flippedChanged(bool flipped);
    void showInspectorChanged(bool show);
    void conversionErrorChanged();
    // Any text derived from inputs, metrics or status changed.
    void textsChanged();
    void loaded();

private:
    void startTraceSession();
    void applyInitialState();
    void applyNextTraceState();
    void setHasChanges(bool hasChanges);
    void setSaving(bool saving);
    void showError(const std::exception_ptr& error);
    // The future's value, or none once its failure is shown.
    template <typename T>
    std::optional<T> valueOrShowError(QFuture<T>& future);
    ConversionSettings exportBaseSettings() const;
    void writeExport(const PreviewExportChoice& choice, QFuture<QByteArray> svg);

    void decodeOriginal();
    void measureOpening();
    void finishLoading();

    PreviewInputs m_inputs;
    PreviewTransform* m_transform;
    QByteArray m_svgData;
    // What the task holds: the opening SVG, then the last save it took.
    // hasChanges compares the SVG shown with it.
    QByteArray m_taskSVG;
    std::optional<DecodedPreviewImage> m_originalImage;
    std::optional<DecodedPreviewImage> m_svgImage;
    PreviewMode m_previewMode = PreviewMode::comparison;
    bool m_isFlipped = false;
    std::optional<qint64> m_currentSVGFileSize;
    std::optional<SVGMetrics::Measurement> m_currentMetrics;
    std::optional<SVGMetrics::Measurement> m_openingMetrics;
    QString m_currentPreset;
    std::optional<ConversionSettings> m_currentSettings;
    bool m_hasChanges = false;
    bool m_isSaving = false;
    std::optional<QString> m_conversionError;
    std::optional<qint64> m_proxySize;
    bool m_togglingInspector = false;
    bool m_loading = false;
    bool m_loaded = false;
    CompareDividerModel* m_divider;
    ExportMonitor* m_exportMonitor;
    TraceSession* m_session = nullptr;
    bool m_loadingInput = false;
    std::optional<std::pair<QString, ConversionSettings>> m_pendingBaseline;
    TraceStatus m_traceStatus;
    std::optional<TraceState> m_waitingState;
    bool m_applyingState = false;
    CancelToken m_exportCancel;
};
