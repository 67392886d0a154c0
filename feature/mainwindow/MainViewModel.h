#pragma once

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include "batch/ProcessingTask.h"
#include "batch/URLExpander.h"
#include "settings/ConversionSettings.h"
#include "trace/input/Suitability.h"
#include "trace/records/ExportProfile.h"

class AsyncImageProcessingQueue;
class ExportCoordinator;
class ExportPanels;
class MainBatchActions;
class QMimeData;
class QThreadPool;
class SettingsStore;

// The state and logic of the main window: its stored settings and the
// reactions to their changes, the start-up sequence, the save-permission
// check, the settings new work gets, and the file intake (drop, paste,
// opened files) with the suitability gate.
//
// One model lives for the whole process: it listens to opened files from the
// moment it is made, so nothing opened while the window is hidden is lost.
//
// Threading: GUI thread only. Grading, expansion and the encoding of pasted
// images run off it; their results are applied on the GUI thread.
class MainViewModel final : public QObject {
    Q_OBJECT

public:
    // What the main window uses of the rest of the application. Every
    // member may be left empty; an empty member does nothing (or answers
    // none / false).
    struct Services {
        // Folders and archives to image files, with the items that could not
        // be taken (URLExpander::expandReporting); runs on `pool`, tells how
        // far it has come (0 to 1) and stops when the token is cancelled.
        using ExpansionProgress = std::function<void(double fraction)>;
        std::function<URLExpander::Expansion(const QList<QUrl>&, const CancelToken&,
                                             const ExpansionProgress&)>
            expand;
        // SoundManager::playUploadSound.
        std::function<void()> playUploadSound;
        // Banner rules: files added (local paths), and a rise of the
        // completed count from `before` to `after`.
        std::function<void(const QStringList&)> filesAdded;
        std::function<void(qint64 before, qint64 after)> completedCountRose;
        // Grades one image file queued with `settings`, off the GUI thread;
        // none when it cannot be read or its header shows what the trace
        // would refuse (then it is not decoded), or when its sample is
        // skipped for memory; the token is cancelled when the row goes or is
        // cancelled, which ends a wait for decoding memory. Called on the
        // GUI thread; returns at once.
        std::function<QFuture<std::optional<Suitability>>(
            const QString& path, const ConversionSettings& settings, const CancelToken& cancel)>
            grade;
        // The pool expansion and pasted-image encoding run on (default: the
        // user-initiated pool).
        QThreadPool* pool = nullptr;
        // SecurityScopedBookmarkManager::resolveCustomFolder.
        std::function<std::optional<QString>()> resolveCustomFolder;
        // AppSandbox::isSandboxed.
        std::function<bool()> isSandboxed;
        // Whether the Settings window's folder panel is choosing the custom
        // save folder right now.
        std::function<bool()> isChoosingCustomFolder;
        // Whether the install-location notice should show at start-up.
        std::function<bool()> needsInstallLocationNotice;
        // FileQueue::markReady.
        std::function<void()> markFileQueueReady;
        // Where pasted images are written (created 0700 when missing).
        QString pastedImagesFolder;
        // Whether the process may write into `folder` (default: the onboarding
        // model's usable-folder rule).
        std::function<bool(const QString& folder)> isUsableFolder;

        // The application's own services.
        static Services application();
    };

    static inline const QString svgPresetName = QStringLiteral("Optimized Only");
    static inline const QString pastedImagesFolderName = QStringLiteral("PlumetPastedImages");
    static constexpr qint64 colorCountFallback = 192;

    // Connects to `queue`, the store and AppEvents at once.
    MainViewModel(SettingsStore& store, AsyncImageProcessingQueue& queue, Services services,
                  QObject* parent = nullptr);
    ~MainViewModel() override;

    SettingsStore& store() const { return m_store; }
    AsyncImageProcessingQueue& queue() const { return m_queue; }

    // View state.
    const QSet<QUuid>& selection() const { return m_selection; }
    void setSelection(const QSet<QUuid>& selection);
    bool isDragging() const { return m_isDragging; }
    void setDragging(bool dragging);
    bool hasPendingSettingsChange() const { return m_hasPendingSettingsChange; }
    void setHasPendingSettingsChange(bool pending);
    const QMap<QString, ConversionSettings>& customPresets() const { return m_customPresets; }
    bool showingPermissionOnboarding() const { return m_showingPermissionOnboarding; }
    void setShowingPermissionOnboarding(bool showing);
    bool hasCheckedPermissions() const { return m_hasCheckedPermissions; }
    bool showingInstallLocationNotice() const { return m_showingInstallLocationNotice; }
    void setShowingInstallLocationNotice(bool showing);
    const QList<ProcessingTaskPtr>& poorCandidates() const { return m_poorCandidates; }
    bool showingSuitabilityWarning() const { return m_showingSuitabilityWarning; }
    void setShowingSuitabilityWarning(bool showing);

    // Start-up, each time the window is shown.
    void prepareOnAppear();
    void checkSavePermission();
    // What to tell the user once the permission sheet was dismissed without
    // an answer: where automatic saves go under the location kept (a custom
    // location without a usable folder saves to Downloads); empty when there
    // is nothing to tell.
    QString permissionDismissedNotice() const;

    // Current conversion settings.
    ConversionSettings currentPresetSettings();
    QMap<QString, ConversionSettings> allPresets() const;
    QString selectedPresetName() const;
    void selectPreset(const QString& name);
    void selectOptimization(const QString& value);
    // The settings SVG files get: built-in "Balanced" (else the defaults)
    // with the optimizer on.
    static ConversionSettings svgSettings();

    // Intake. Each returns a future that finishes once the intake's work is
    // queued and graded and the queue started or held. Folders and archives
    // are expanded on the pool (intakes keep their order); quitting stops
    // an expansion.
    QFuture<void> addFiles(const QList<QUrl>& urls);
    // The same, telling `outcome` once the items are expanded (before they
    // are queued): the refusal text of an intake none of whose items could
    // be added, or empty when some were.
    QFuture<void> addFiles(const QList<QUrl>& urls, std::function<void(const QString& refusal)> outcome);
    // The text a later launch is told when none of its items was added.
    static QString refusalText(const URLExpander::Expansion& expansion);
    // Whether an intake is still being expanded (folders walked, archives
    // extracted), and how far the running ones have come together (0 to 1).
    bool isExpanding() const { return m_expansionsRunning > 0; }
    double expansionProgress() const;
    // The items intakes could not take and the user has not been shown yet,
    // each intake's once; taking them empties the list.
    const QList<URLExpander::Refusal>& pendingRefusals() const { return m_pendingRefusals; }
    QList<URLExpander::Refusal> takePendingRefusals();
    // Stops the expansions in flight: their intakes add nothing and their
    // folders are removed.
    void cancelExpansions();
    // The clipboard or a drop's data: every URL, or else the image.
    QFuture<void> pasteMimeData(const QMimeData& data);
    // Answers of the suitability warning.
    void convertAnyway();
    void skipPoorCandidates();
    void suppressSuitabilityWarning();
    // Starts every queued task with the current settings.
    void startQueuedWork();

    // The stored values the window reads, with their defaults.
    QString saveLocation() const;

    // Actions on many results with this window's current settings. They
    // use the shared export coordinator and panels unless others are set
    // before their first use.
    void setExportServices(ExportCoordinator& coordinator, ExportPanels* panels);
    MainBatchActions& batchActions();
    void reprocess(const ProcessingTaskPtr& task);
    void reprocessAll();
    QFuture<void> reoptimize(const ProcessingTaskPtr& task);
    QFuture<void> exportAll(std::optional<ExportProfile> profile = std::nullopt);

signals:
    void selectionChanged();
    void isDraggingChanged();
    void hasPendingSettingsChangeChanged();
    void customPresetsChanged();
    void showingPermissionOnboardingChanged();
    void showingInstallLocationNoticeChanged();
    void poorCandidatesChanged();
    void showingSuitabilityWarningChanged();
    void isExpandingChanged();
    void expansionProgressChanged();
    // New items joined pendingRefusals.
    void refusalsAdded();

private:
    void settingChanged(const QString& key);
    void completedCountChanged();
    QFuture<void> addExpanded(const URLExpander::Expansion& expansion);
    QFuture<void> queueImages(const QList<QUrl>& urls);
    QFuture<void> gradeSuitability(const QList<ProcessingTaskPtr>& tasks);
    void finishImages(const QList<ProcessingTaskPtr>& graded);
    bool isUsableFolder(const QString& folder) const;
    // Cancels, then waits until the expansions have stopped and cleaned up.
    void stopExpansions();
    // Cancels the gradings of images no longer listed (all with `all`).
    void cancelGradings(bool all);

    SettingsStore& m_store;
    AsyncImageProcessingQueue& m_queue;
    Services m_services;

    QSet<QUuid> m_selection;
    bool m_isDragging = false;
    bool m_hasPendingSettingsChange = false;
    QMap<QString, ConversionSettings> m_customPresets;
    bool m_showingPermissionOnboarding = false;
    bool m_hasCheckedPermissions = false;
    bool m_showingInstallLocationNotice = false;
    QList<ProcessingTaskPtr> m_poorCandidates;
    // Gradings running, by a number of their own (an image may be graded
    // twice at once when it is dropped again).
    QMap<quint64, std::pair<ProcessingTaskPtr, CancelToken>> m_gradings;
    quint64 m_nextGrading = 0;
    bool m_showingSuitabilityWarning = false;

    // Last seen values of the watched settings, so reactions get old and new.
    QString m_conversionPreset;
    QString m_svgOptimizationPreset;
    bool m_autoOptimizeEnabled = true;
    bool m_quantizeColorsEnabled = false;
    QString m_saveLocation;
    qint64 m_completedCount = 0;

    MainBatchActions* m_batchActions = nullptr;

    // Intake expansion.
    CancelToken m_expansionCancel;
    int m_expansionsRunning = 0;
    quint64 m_nextIntake = 0;
    // Per running intake, the thousandths of its expansion done.
    QMap<quint64, int> m_expansionPermille;
    QList<QFuture<URLExpander::Expansion>> m_runningExpansions;
    QFuture<void> m_lastIntakeApplied = QtFuture::makeReadyFuture();
    QList<URLExpander::Refusal> m_pendingRefusals;
};
