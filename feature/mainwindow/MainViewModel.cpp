/*
 * Takes files from drops, pastes and the Dock through one intake path, and keeps the window's
 * state in step with the stored settings and the queue. An intake is expanded on a pool thread,
 * applied on the GUI thread in the order of the intakes, and split into SVG files and images.
 * Images are added first, then graded; poor ones raise a warning, and the queue is started after
 * the answer or at once when there are none. Settings changes are compared with remembered values
 * to offer a new vectorization. Quitting or destroying the model cancels gradings and waits for
 * running expansions.
 */
#include "mainwindow/MainViewModel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QMimeData>
#include <QPromise>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>

#include "batch/AppSandbox.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileQueue.h"
#include "batch/OutputFileName.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/URLExpander.h"
#include "mainwindow/RefusalNotice.h"
#include "mainwindow/SavePermissionOnboardingModel.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/AppEvents.h"
#include "shell/Log.h"
#include "shell/SettingsNavigator.h"
#include "shell/SettingsStore.h"
#include "shell/SoundManager.h"
#include "shell/StoredSettings.h"
#include "shell/TaskPools.h"
#include "trace/input/ImageSuitability.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace {

const QString& presetKey() {
    return PresetManager::conversionPresetKey;
}
const QString& optimizationKey() {
    return SVGOptimizationSettings::DefaultsKey::preset;
}
const QString defaultPresetName = u"Balanced"_s;
const QString defaultOptimization = u"balanced"_s;

void assertGuiThread(const QObject* object) {
    Q_ASSERT(QThread::currentThread() == object->thread());
    Q_UNUSED(object);
}

QFuture<void> readyFuture() {
    return QtFuture::makeReadyFuture();
}

// Runs `done` with the finished future on `owner`'s thread, and never once
// `owner` is gone (the watcher goes with it), whichever thread finishes the
// future.
template <typename T, typename Done>
void whenFinished(QObject* owner, const QFuture<T>& future, Done done) {
    auto* watcher = new QFutureWatcher<T>(owner);
    // Connected before setFuture, so a future that is already finished is still reported. The
    // notice arrives through the event loop, so `done` does not run inside this call.
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, done = std::move(done)]() mutable {
                         // Deletion is deferred to the event loop, which keeps the watcher valid
                         // for the future() call that follows.
                         watcher->deleteLater();
                         done(watcher->future());
                     });
    watcher->setFuture(future);
}

// PNG bytes of an image; empty when it cannot be encoded.
QByteArray encodePNG(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return {};
    return bytes;
}

// Writes a pasted image as a new PNG in `folder`; none on any failure.
std::optional<QUrl> savePastedImage(const QImage& image, const QString& folder) {
    const QByteArray png = encodePNG(image);
    if (png.isEmpty()) return std::nullopt;
    QString problem;
    // The private root first, then the folder inside it.
    if (!TempDirectoryManager::ensurePrivateFolder(QFileInfo(folder).absolutePath(), nullptr, &problem) ||
        !TempDirectoryManager::ensurePrivateFolder(folder, nullptr, &problem)) {
        qCWarning(Log::queue()).noquote() << u"Pasted image not kept: "_s << problem;
        return std::nullopt;
    }
    // A fresh UUID in the name keeps one paste from overwriting another.
    const QString name =
        u"Pasted-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    // QSaveFile puts the file at its path only on commit, so a short write or a failed commit
    // leaves no partial PNG there.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

}  // namespace

// Wires the hooks to the application's shared objects. needsInstallLocationNotice, isUsableFolder,
// filesAdded and completedCountRose are not set here; each is tested before it is called.
MainViewModel::Services MainViewModel::Services::application() {
    Services services;
    services.expand = [](const QList<QUrl>& urls, const CancelToken& cancel,
                         const ExpansionProgress& progress) {
        URLExpander::Options options;
        options.progress = progress;
        return URLExpander::expandReporting(urls, options, cancel);
    };
    services.playUploadSound = [] { SoundManager::shared().playUploadSound(); };
    services.grade = [](const QString& path, const ConversionSettings& settings, const CancelToken& cancel) {
        return ImageSuitability::grade(TaskPools::userInitiated(), path, settings,
                                       TraceMemoryBudget::budget(SettingsStore::shared()), cancel);
    };
    services.pool = TaskPools::userInitiated();
    services.resolveCustomFolder = [] {
        return SecurityScopedBookmarkManager::shared().resolveCustomFolder();
    };
    services.isSandboxed = [] { return AppSandbox::isSandboxed(); };
    services.isChoosingCustomFolder = [] { return SettingsNavigator::shared().isChoosingCustomFolder; };
    services.markFileQueueReady = [] { FileQueue::shared().markReady(); };
    services.pastedImagesFolder =
        QDir(TempDirectoryManager::privateRootPath()).filePath(pastedImagesFolderName);
    return services;
}

MainViewModel::MainViewModel(SettingsStore& store, AsyncImageProcessingQueue& queue, Services services,
                             QObject* parent)
    : QObject(parent), m_store(store), m_queue(queue), m_services(std::move(services)) {
    if (!m_services.pool) m_services.pool = TaskPools::userInitiated();
    // These members hold the last seen values, which settingChanged and completedCountChanged
    // compare with the new ones. They are read before the signals are connected, so the first
    // notice has a true old value.
    m_conversionPreset = m_store.stringValue(presetKey(), defaultPresetName);
    m_svgOptimizationPreset = m_store.stringValue(optimizationKey(), defaultOptimization);
    m_autoOptimizeEnabled = StoredSettings::autoOptimizeEnabled.read(m_store);
    m_quantizeColorsEnabled = StoredSettings::quantizeColorsEnabled.read(m_store);
    m_saveLocation = saveLocation();
    m_completedCount = m_queue.completedCount();

    connect(&m_store, &SettingsStore::changed, this, &MainViewModel::settingChanged);
    connect(&m_queue, &AsyncImageProcessingQueue::completedCountChanged, this,
            &MainViewModel::completedCountChanged);
    connect(&AppEvents::shared(), &AppEvents::customPresetsUpdated, this, [this] {
        m_customPresets = loadCustomPresets(m_store);
        emit customPresetsChanged();
    });
    connect(&AppEvents::shared(), &AppEvents::dockDroppedFiles, this,
            [this](const QList<QUrl>& urls) { addFiles(urls); });
    // A direct connection runs addFiles inside the emit, on the emitting thread. That has to be
    // the GUI thread, which addFiles asserts.
    connect(
        &AppEvents::shared(), &AppEvents::dockDroppedFilesAnswered, this,
        [this](const QList<QUrl>& urls, const AppEvents::IntakeAnswer& answer) { addFiles(urls, answer); },
        Qt::DirectConnection);
    // Tasks removed or cleared while the warning waits leave its list.
    connect(&m_queue, &AsyncImageProcessingQueue::tasksChanged, this, [this] {
        // Stops grading only for tasks that are no longer in the queue; the others go on.
        cancelGradings(false);
        const auto unlisted = [this](const ProcessingTaskPtr& task) {
            return !m_queue.tasks().contains(task);
        };
        if (std::none_of(m_poorCandidates.cbegin(), m_poorCandidates.cend(), unlisted)) return;
        m_poorCandidates.removeIf(unlisted);
        emit poorCandidatesChanged();
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // Done when the application is about to quit, without waiting for the destructor,
            // which repeats both steps. A second run finds the work already stopped.
            cancelGradings(true);
            stopExpansions();
        });
}

MainViewModel::~MainViewModel() {
    // No expansion may report to this model once it is gone, and no grading
    // keeps waiting for decoding memory.
    cancelGradings(true);
    stopExpansions();
}

// --- View state -----------------------------------------------------------

void MainViewModel::setSelection(const QSet<QUuid>& selection) {
    // An equal value emits nothing, here and in the setters below, so a view that writes back what
    // it was just told does not start a loop.
    if (m_selection == selection) return;
    m_selection = selection;
    emit selectionChanged();
}

void MainViewModel::setDragging(bool dragging) {
    if (m_isDragging == dragging) return;
    m_isDragging = dragging;
    emit isDraggingChanged();
}

void MainViewModel::setHasPendingSettingsChange(bool pending) {
    if (m_hasPendingSettingsChange == pending) return;
    m_hasPendingSettingsChange = pending;
    emit hasPendingSettingsChangeChanged();
}

void MainViewModel::setShowingPermissionOnboarding(bool showing) {
    if (m_showingPermissionOnboarding == showing) return;
    m_showingPermissionOnboarding = showing;
    // Finished conversions wait for the sheet's answer before they save.
    m_queue.holdAutoSaves(showing);
    emit showingPermissionOnboardingChanged();
}

void MainViewModel::setShowingInstallLocationNotice(bool showing) {
    if (m_showingInstallLocationNotice == showing) return;
    m_showingInstallLocationNotice = showing;
    emit showingInstallLocationNoticeChanged();
}

void MainViewModel::setShowingSuitabilityWarning(bool showing) {
    if (m_showingSuitabilityWarning == showing) return;
    m_showingSuitabilityWarning = showing;
    emit showingSuitabilityWarningChanged();
}

QString MainViewModel::saveLocation() const {
    return StoredSettings::saveLocation.read(m_store);
}

// --- Start-up and the permission check ------------------------------------

void MainViewModel::prepareOnAppear() {
    assertGuiThread(this);
    // An out-of-range colour count is corrected in the store itself, so later readers get the same
    // number the conversion uses.
    const qint64 stored = StoredSettings::quantizeColorCount.read(m_store);
    const qint64 normal = ConversionSettings::normalizedColorCount(stored, colorCountFallback);
    if (normal != stored) StoredSettings::quantizeColorCount.write(m_store, normal);

    m_customPresets = loadCustomPresets(m_store);
    emit customPresetsChanged();

    // Only a missing key is filled in; a stored choice is left alone.
    if (!m_store.contains(StoredSettings::saveLocation.key))
        StoredSettings::saveLocation.write(m_store, u"custom"_s);

    if (StoredSettings::autoSaveEnabled.read(m_store) && saveLocation() == u"custom"_s &&
        m_services.resolveCustomFolder)
        m_services.resolveCustomFolder();

    // Decided before checkSavePermission, which shows no sheet while this notice is up, so the two
    // do not appear together.
    if (m_services.needsInstallLocationNotice && m_services.needsInstallLocationNotice() &&
        !StoredSettings::suppressInstallLocationNotice.read(m_store))
        setShowingInstallLocationNotice(true);

    checkSavePermission();

    // Comes last, when the presets are loaded and the colour count and save location are settled,
    // so files handed over from then on meet a prepared model.
    if (m_services.markFileQueueReady) m_services.markFileQueueReady();
}

bool MainViewModel::isUsableFolder(const QString& folder) const {
    if (m_services.isUsableFolder) return m_services.isUsableFolder(folder);
    return SavePermissionOnboardingModel::isUsableFolder(folder);
}

// Decides whether the permission sheet is needed. "ask" needs none. "custom" needs it when no
// folder resolves, or when the folder is not usable outside a sandbox. "alongside" needs it only
// in a sandbox, and only until its explanation has been seen.
void MainViewModel::checkSavePermission() {
    assertGuiThread(this);
    if (m_hasCheckedPermissions) return;
    // Set before the early returns, so a run that shows nothing counts as the check too.
    // settingChanged clears the flag when the save location changes.
    m_hasCheckedPermissions = true;
    if (m_showingInstallLocationNotice) return;
    const QString location = saveLocation();
    if (location == u"ask"_s) return;

    const bool sandboxed = m_services.isSandboxed && m_services.isSandboxed();
    const auto folder = m_services.resolveCustomFolder ? m_services.resolveCustomFolder() : std::nullopt;
    if (location == u"custom"_s) {
        // Outside a sandbox a stored folder still has to exist and take our files.
        if (folder && (sandboxed || isUsableFolder(*folder))) return;
        // A choice in progress: the folder panel's answer decides.
        if (m_services.isChoosingCustomFolder && m_services.isChoosingCustomFolder()) return;
        setShowingPermissionOnboarding(true);
        return;
    }
    if (!sandboxed) return;
    if (location == u"alongside"_s) {
        if (StoredSettings::hasSeenAlongsideExplanation.read(m_store)) return;
        setShowingPermissionOnboarding(true);
    }
}

// Returns the text to show after the sheet was dismissed, or an empty string when no notice is
// due: auto-save off, another save location, or a usable folder. Unlike checkSavePermission, it
// tests the folder for use inside a sandbox as well.
QString MainViewModel::permissionDismissedNotice() const {
    if (!StoredSettings::autoSaveEnabled.read(m_store) || saveLocation() != u"custom"_s) return {};
    const auto folder = m_services.resolveCustomFolder ? m_services.resolveCustomFolder() : std::nullopt;
    if (folder && isUsableFolder(*folder)) return {};
    return u"Converted files will be saved in %1 until you choose a save folder in Settings."_s.arg(
        QDir::toNativeSeparators(OutputFileName::downloadsFolder()));
}

// --- Change reactions -----------------------------------------------------

void MainViewModel::settingChanged(const QString& key) {
    // Without a completed result there is nothing to vectorize again, so a change then only
    // updates the remembered value.
    const bool hasResults = m_queue.completedCount() >= 1;
    if (key == presetKey() || key == optimizationKey()) {
        QString& last = key == presetKey() ? m_conversionPreset : m_svgOptimizationPreset;
        const QString now =
            m_store.stringValue(key, key == presetKey() ? defaultPresetName : defaultOptimization);
        // The remembered value is replaced before the test, even when no offer follows; otherwise
        // a later notice would compare with an outdated name. Going from one preset to another and
        // back leaves the offer standing, since nothing here withdraws it.
        const QString old = std::exchange(last, now);
        if (hasResults && old != now && !old.isEmpty()) setHasPendingSettingsChange(true);
    } else if (key == StoredSettings::autoOptimizeEnabled.key ||
               key == StoredSettings::quantizeColorsEnabled.key) {
        const bool isOptimize = key == StoredSettings::autoOptimizeEnabled.key;
        bool& last = isOptimize ? m_autoOptimizeEnabled : m_quantizeColorsEnabled;
        const bool now = isOptimize ? StoredSettings::autoOptimizeEnabled.read(m_store)
                                    : StoredSettings::quantizeColorsEnabled.read(m_store);
        const bool old = std::exchange(last, now);
        if (old != now && hasResults) setHasPendingSettingsChange(true);
    } else if (key == StoredSettings::saveLocation.key) {
        const QString now = saveLocation();
        // A rewrite of the same location does not trigger a new permission check.
        if (std::exchange(m_saveLocation, now) == now) return;
        // Must be cleared before the queued call runs, or checkSavePermission would return at
        // once.
        m_hasCheckedPermissions = false;
        // After every other reaction to the change: the Settings window may
        // be opening its folder panel for it.
        QMetaObject::invokeMethod(this, &MainViewModel::checkSavePermission, Qt::QueuedConnection);
    }
}

void MainViewModel::completedCountChanged() {
    const qint64 now = m_queue.completedCount();
    // The remembered count follows drops too: after 5 results are cleared to 0, the next one is
    // reported as a rise from 0 to 1.
    const qint64 old = std::exchange(m_completedCount, now);
    if (now > old && m_services.completedCountRose) m_services.completedCountRose(old, now);
}

// --- Current conversion settings ------------------------------------------

QMap<QString, ConversionSettings> MainViewModel::allPresets() const {
    QMap<QString, ConversionSettings> table = ConversionSettings::presetsByName();
    // insert replaces an existing entry, so a custom preset wins over a built-in one of the same
    // name.
    for (auto it = m_customPresets.cbegin(); it != m_customPresets.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

QString MainViewModel::selectedPresetName() const {
    return m_store.stringValue(presetKey(), defaultPresetName);
}

// Builds the settings for new work: the preset stored by name, else the built-in Balanced, else
// the defaults. The stored switches and the colour count then replace the preset's own values. Not
// const, because a colour count outside the allowed values is written back corrected.
ConversionSettings MainViewModel::currentPresetSettings() {
    const QMap<QString, ConversionSettings> merged = allPresets();
    const QString name = selectedPresetName();
    ConversionSettings settings = ConversionSettings::defaults();
    if (const auto found = merged.constFind(name); found != merged.cend())
        settings = found.value();
    else if (const auto balanced = ConversionSettings::presetsByName().constFind(defaultPresetName);
             balanced != ConversionSettings::presetsByName().cend())
        settings = balanced.value();

    settings.optimizeSVG = StoredSettings::autoOptimizeEnabled.read(m_store);
    const qint64 stored = StoredSettings::quantizeColorCount.read(m_store);
    const qint64 count = ConversionSettings::normalizedColorCount(stored, colorCountFallback);
    if (count != stored) StoredSettings::quantizeColorCount.write(m_store, count);
    settings.quantizeColors = StoredSettings::quantizeColorsEnabled.read(m_store);
    settings.quantizedColorCount = int(count);
    return settings;
}

void MainViewModel::selectPreset(const QString& name) {
    m_store.setValue(presetKey(), name);
}

// "off" leaves the stored level in place. The three known levels are stored before the switch is
// turned on, and any other value is ignored.
void MainViewModel::selectOptimization(const QString& value) {
    if (value == u"off"_s) {
        StoredSettings::autoOptimizeEnabled.write(m_store, false);
        return;
    }
    if (value == u"conservative"_s || value == u"balanced"_s || value == u"aggressive"_s) {
        m_store.setValue(optimizationKey(), value);
        StoredSettings::autoOptimizeEnabled.write(m_store, true);
    }
}

// SVG files do not follow the user's preset or the auto-optimize switch: they take the built-in
// Balanced settings with optimization on.
ConversionSettings MainViewModel::svgSettings() {
    const auto& builtIn = ConversionSettings::presetsByName();
    const auto balanced = builtIn.constFind(defaultPresetName);
    ConversionSettings settings =
        balanced != builtIn.cend() ? balanced.value() : ConversionSettings::defaults();
    settings.optimizeSVG = true;
    return settings;
}

// --- Intake ---------------------------------------------------------------

QString MainViewModel::refusalText(const URLExpander::Expansion& expansion) {
    // An empty text means that at least one file was taken, even if others were refused. An
    // expansion with neither files nor refusals, such as a stopped intake, reads "Nothing was
    // added."
    if (!expansion.files.isEmpty()) return {};
    if (expansion.refused.isEmpty()) return u"Nothing was added."_s;
    const RefusalNotice::Text text = RefusalNotice::make(expansion.refused);
    return text.message + u'\n' + text.details;
}

QFuture<void> MainViewModel::addFiles(const QList<QUrl>& urls) {
    return addFiles(urls, {});
}

// Starts one intake and returns a future that finishes when its rows are added and its images
// graded. `outcome` gets the refusal text as soon as the expansion has ended, which is before the
// rows exist. It is not called when the application is already quitting at the start.
QFuture<void> MainViewModel::addFiles(const QList<QUrl>& urls,
                                      std::function<void(const QString& refusal)> outcome) {
    assertGuiThread(this);
    // Handed over as the application quits: nothing is opened or unpacked.
    if (TaskPools::quitBegun()) return readyFuture();
    if (urls.isEmpty()) {
        if (outcome) outcome(refusalText({}));
        return readyFuture();
    }
    // Without an expander the URLs are taken as they are, on this thread, and no progress is
    // shown.
    if (!m_services.expand) {
        // Only local files: any other scheme is never read as a path.
        URLExpander::Expansion taken;
        for (const QUrl& url : urls) {
            if (url.isLocalFile())
                taken.files.append(url);
            else
                taken.refused.append({url, u"Only files on this computer can be added."_s});
        }
        if (outcome) outcome(refusalText(taken));
        return addExpanded(taken);
    }
    // Extraction and walks may take long: off the GUI thread. Each intake
    // is applied after the one before it, so rows keep the order of intakes.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Two promises with different ends: `done` is the caller's and waits for grading, while
    // `applied` finishes once addExpanded has returned. The next intake waits only for `applied`,
    // so a slow grading does not hold it up.
    auto applied = std::make_shared<QPromise<void>>();
    applied->start();
    // Links the intakes into a chain: each one keeps the predecessor's future and leaves its own
    // for the next.
    const QFuture<void> previous = std::exchange(m_lastIntakeApplied, applied->future());
    const quint64 intake = m_nextIntake++;
    m_expansionPermille.insert(intake, 0);
    // Only the step from 0 to 1 emits, matched by the step back to 0 below; overlapping intakes
    // cause no extra signals.
    if (m_expansionsRunning++ == 0) emit isExpandingChanged();
    emit expansionProgressChanged();
    // Reported from the pool thread, each thousandth once, applied here.
    auto reported = std::make_shared<std::atomic<int>>(0);
    const MainViewModel::Services::ExpansionProgress progress = [this, intake, reported](double fraction) {
        // Whole thousandths limit the traffic to the GUI thread: 0.4561 and 0.4568 both give 456,
        // and the second is dropped. The clamp holds stray fractions within 0 to 1000.
        const int permille = std::clamp(int(fraction * 1000), 0, 1000);
        if (permille <= reported->load()) return;
        reported->store(permille);
        // Called on the pool thread. `this` is still valid there because the destructor waits for
        // the running expansions, and calls still queued for a destroyed object are discarded.
        QMetaObject::invokeMethod(
            this,
            [this, intake, permille] {
                // The entry may already be gone when a late report arrives after the intake ended;
                // it must not be created again.
                const auto found = m_expansionPermille.find(intake);
                if (found == m_expansionPermille.end() || found.value() >= permille) return;
                found.value() = permille;
                emit expansionProgressChanged();
            },
            Qt::QueuedConnection);
    };
    // A copy of the current token: cancelExpansions cancels the token shared by all the intakes
    // started so far and then replaces the member, so this copy stays cancelled.
    const CancelToken cancel = m_expansionCancel;
    const QFuture<URLExpander::Expansion> expanded = TaskPools::run(
        m_services.pool,
        [expand = m_services.expand, urls, cancel, progress] { return expand(urls, cancel, progress); });
    // Kept so that stopExpansions can wait for the work.
    m_runningExpansions.append(expanded);
    whenFinished(this, expanded,
                 [this, previous, done, applied, intake, cancel,
                  outcome = std::move(outcome)](const QFuture<URLExpander::Expansion>& result) {
                     // Removes every finished expansion, not just this one; another one's handler
                     // may still be pending, and it does not need the list entry.
                     m_runningExpansions.removeIf(
                         [](const QFuture<URLExpander::Expansion>& f) { return f.isFinished(); });
                     m_expansionPermille.remove(intake);
                     if (--m_expansionsRunning == 0) emit isExpandingChanged();
                     emit expansionProgressChanged();
                     // A stopped intake adds nothing, tells nothing and leaves none of
                     // its archives' folders behind.
                     // None when dropped at quit.
                     URLExpander::Expansion expansion =
                         TaskPools::resultOf(result).value_or(URLExpander::Expansion());
                     // An intake that ends as the application quits is dropped too.
                     if (cancel.isCancelled() || TaskPools::quitBegun()) {
                         for (const QString& folder : std::as_const(expansion.folders))
                             QDir(folder).removeRecursively();
                         expansion = {};
                     }
                     // The answer does not wait for earlier intakes; only the adding of rows below
                     // does.
                     if (outcome) outcome(refusalText(expansion));
                     whenFinished(this, previous, [this, expansion, done, applied](const QFuture<void>&) {
                         // `applied` is finished straight after addExpanded, whose additions are
                         // already posted by then. Calls queued to one object run in posting
                         // order, so the next intake's rows land behind these.
                         const QFuture<void> added = addExpanded(expansion);
                         applied->finish();
                         whenFinished(this, added, [done](const QFuture<void>&) { done->finish(); });
                     });
                 });
    return done->future();
}

// The mean over the running intakes only. With 900 and 300 thousandths it is 1200 / 2000 = 0.6;
// once the first ends and its entry goes, it falls to 0.3. The empty case is returned early to
// avoid dividing by zero.
double MainViewModel::expansionProgress() const {
    if (m_expansionPermille.isEmpty()) return 0.0;
    qint64 sum = 0;
    for (const int permille : m_expansionPermille) sum += permille;
    return double(sum) / (1000.0 * double(m_expansionPermille.size()));
}

// Hands the collected refusals over and empties the list, so each is delivered once, even if
// several intakes were refused before the caller asked.
QList<URLExpander::Refusal> MainViewModel::takePendingRefusals() {
    return std::exchange(m_pendingRefusals, {});
}

void MainViewModel::cancelExpansions() {
    m_expansionCancel.cancel();
    // Later intakes get a fresh token.
    m_expansionCancel = CancelToken();
}

// Blocks the calling thread until the pool work has ended. The handlers that shorten
// m_runningExpansions come through the event loop, so the list does not change while it is walked.
void MainViewModel::stopExpansions() {
    cancelExpansions();
    // A cancelled extraction stops within a block and removes its folder;
    // quitting waits for that, so nothing is left behind.
    for (QFuture<URLExpander::Expansion>& running : m_runningExpansions) running.waitForFinished();
}

// Applies one expanded intake: refusals are announced first, then sound and filesAdded run once
// for the whole intake, and the files are split by kind. The returned future covers both kinds.
QFuture<void> MainViewModel::addExpanded(const URLExpander::Expansion& expansion) {
    // Applied after an earlier intake, which may end only as the application quits.
    if (TaskPools::quitBegun()) {
        for (const QString& folder : expansion.folders) QDir(folder).removeRecursively();
        return readyFuture();
    }
    if (!expansion.refused.isEmpty()) {
        m_pendingRefusals.append(expansion.refused);
        emit refusalsAdded();
    }
    const QList<QUrl>& files = expansion.files;
    // An intake with refusals only ends here, without a sound.
    if (files.isEmpty()) return readyFuture();

    if (m_services.playUploadSound) m_services.playUploadSound();
    if (m_services.filesAdded) {
        QStringList paths;
        for (const QUrl& file : files) paths.append(file.toLocalFile());
        m_services.filesAdded(paths);
    }

    QList<QUrl> svgFiles;
    QList<QUrl> images;
    // Only the last suffix decides, in any letter case: "LOGO.SVG" goes to the SVG files,
    // "logo.svg.png" to the images.
    for (const QUrl& file : files)
        (QFileInfo(file.path()).suffix().toLower() == u"svg"_s ? svgFiles : images).append(file);

    QList<QFuture<void>> parts;
    if (!svgFiles.isEmpty()) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        parts.append(done->future());
        // Posted rather than called, so the caller returns before the queue changes. SVG files are
        // added with the last argument true and are not graded; images are added with false and
        // wait for startQueuedWork.
        QMetaObject::invokeMethod(
            this,
            [this, svgFiles, done] {
                m_queue.addTasks(svgFiles, svgSettings(), svgPresetName, true);
                done->finish();
            },
            Qt::QueuedConnection);
    }
    if (!images.isEmpty()) parts.append(queueImages(images));
    if (parts.size() == 1) return parts.first();
    // whenAll gives a future of a list; the empty continuation turns it into the plain future the
    // callers expect. At least one part exists, since the files were not empty.
    return QtFuture::whenAll(parts.begin(), parts.end()).then([](const QList<QFuture<void>>&) {});
}

// Adds the images without starting them, grades them, and then lets finishImages decide how to go
// on. The settings and the preset name are read before the posted call, so a change made in
// between does not reach these rows.
QFuture<void> MainViewModel::queueImages(const QList<QUrl>& urls) {
    // The settings of the moment of the intake.
    const ConversionSettings settings = currentPresetSettings();
    const QString presetName = selectedPresetName();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    QMetaObject::invokeMethod(
        this,
        [this, urls, settings, presetName, done] {
            if (TaskPools::quitBegun()) {
                // The promise is finished on this path too; otherwise an intake waiting for it
                // would never end.
                done->finish();
                return;
            }
            m_queue.addTasks(urls, settings, presetName, false);
            // The new rows are found again by their source URL. An ungraded row of the same file
            // from an earlier intake matches as well and is graded along with them.
            const QSet<QUrl> wanted(urls.cbegin(), urls.cend());
            QList<ProcessingTaskPtr> toGrade;
            for (const ProcessingTaskPtr& task : m_queue.tasks())
                if (wanted.contains(task->sourceURL()) && !task->suitability()) toGrade.append(task);
            whenFinished(this, gradeSuitability(toGrade), [this, toGrade, done](const QFuture<void>&) {
                finishImages(toGrade);
                done->finish();
            });
        },
        Qt::QueuedConnection);
    return finished;
}

// Starts one grading per task and finishes when the last has ended, with or without a grade. The
// empty list has to return early: with no task to count down, the promise would never finish.
QFuture<void> MainViewModel::gradeSuitability(const QList<ProcessingTaskPtr>& tasks) {
    if (tasks.isEmpty() || !m_services.grade || TaskPools::quitBegun()) return readyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // A plain counter is enough, because whenFinished delivers all the handlers on this object's
    // thread.
    auto remaining = std::make_shared<qsizetype>(tasks.size());
    // The decoding memory they share bounds how many decode at once; those
    // waiting for it hold no thread.
    for (const ProcessingTaskPtr& task : tasks) {
        const QString path = task->sourceURL().toLocalFile();
        // Gradings are keyed by a number of their own and not by task, so two gradings of one task
        // can each be cancelled and removed separately.
        const quint64 grading = m_nextGrading++;
        const CancelToken cancel;
        m_gradings.insert(grading, {task, cancel});
        // A row cancelled while it is graded (Cancel All) is not graded on
        // either; one removed or cleared is caught by cancelGradings.
        const QMetaObject::Connection rowEnded =
            connect(task.get(), &ProcessingTask::stateChanged, this, [row = task.get(), cancel] {
                // `row` is a raw pointer on purpose: a shared pointer stored in the task's own
                // connection would keep the task alive for as long as that connection exists. The
                // entry in m_gradings holds the task meanwhile.
                if (row->isFinished()) cancel.cancel();
            });
        whenFinished(this, m_services.grade(path, task->conversionSettings(), cancel),
                     [this, task, done, remaining, grading,
                      rowEnded](const QFuture<std::optional<Suitability>>& finished) {
                         // The row's later state changes no longer concern this grading once it
                         // has ended.
                         disconnect(rowEnded);
                         m_gradings.remove(grading);
                         // None too when the pool dropped the work (at quit).
                         const std::optional<Suitability> grade =
                             finished.resultCount() > 0 ? finished.result() : std::nullopt;
                         // Written only when it differs, so an ungraded task that gets no grade is
                         // not touched.
                         if (task->suitability() != grade) task->setSuitability(grade);
                         // An image the trace refuses says so at once, from its header.
                         if (!grade) m_queue.refuseIfTooLarge(task);
                         if (--*remaining == 0) done->finish();
                     });
    }
    return done->future();
}

// With `all` the set stays empty, so every grading is cancelled; without it only those whose task
// has left the queue are. Entries are not removed here: each goes when its own future finishes.
void MainViewModel::cancelGradings(bool all) {
    if (m_gradings.isEmpty()) return;
    QSet<const ProcessingTask*> listed;
    if (!all)
        for (const ProcessingTaskPtr& task : m_queue.tasks()) listed.insert(task.get());
    for (const auto& [task, cancel] : std::as_const(m_gradings))
        if (!listed.contains(task.get())) cancel.cancel();
}

void MainViewModel::finishImages(const QList<ProcessingTaskPtr>& graded) {
    QList<ProcessingTaskPtr> poor;
    // Images removed or cleared while they were graded are no longer asked about.
    for (const ProcessingTaskPtr& task : graded)
        if (m_queue.contains(task) && task->suitability() &&
            task->suitability()->grade == Suitability::Grade::poor)
            poor.append(task);
    if (!poor.isEmpty() && !StoredSettings::suppressSuitabilityWarning.read(m_store)) {
        // Appended, not replaced: a second intake that ends while the warning is open adds its
        // poor images to the same list.
        m_poorCandidates.append(poor);
        emit poorCandidatesChanged();
        // This path does not start the queue, so the good images of the intake wait for the answer
        // too; convertAnyway and skipPoorCandidates start it.
        setShowingSuitabilityWarning(true);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { startQueuedWork(); }, Qt::QueuedConnection);
}

// The empty list adds no rows. The call is made for its last argument, true, which queueImages
// withholds until grading and the warning are over.
void MainViewModel::startQueuedWork() {
    m_queue.addTasks({}, currentPresetSettings(), selectedPresetName(), true);
}

// The poor images stay in the queue and start along with the rest; only the list behind the
// warning is emptied.
void MainViewModel::convertAnyway() {
    m_poorCandidates.clear();
    emit poorCandidatesChanged();
    setShowingSuitabilityWarning(false);
    QMetaObject::invokeMethod(
        this, [this] { startQueuedWork(); }, Qt::QueuedConnection);
}

void MainViewModel::skipPoorCandidates() {
    // The member is emptied before the removals: a tasksChanged signal during removeTask would
    // otherwise edit the list while it is being walked.
    const QList<ProcessingTaskPtr> poor = std::exchange(m_poorCandidates, {});
    for (const ProcessingTaskPtr& task : poor) m_queue.removeTask(task);
    emit poorCandidatesChanged();
    setShowingSuitabilityWarning(false);
    QMetaObject::invokeMethod(
        this, [this] { startQueuedWork(); }, Qt::QueuedConnection);
}

// Only stores the choice, which finishImages reads at the next intake. A warning already open
// stays until it is answered.
void MainViewModel::suppressSuitabilityWarning() {
    StoredSettings::suppressSuitabilityWarning.write(m_store, true);
}

// Pasted data that offers both URLs and an image is taken as URLs. A bare image is read here, then
// encoded and written on the pool, and the resulting file goes through addFiles like any other.
QFuture<void> MainViewModel::pasteMimeData(const QMimeData& data) {
    assertGuiThread(this);
    if (data.hasUrls()) return addFiles(data.urls());
    if (!data.hasImage()) return readyFuture();
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull() || m_services.pastedImagesFolder.isEmpty()) return readyFuture();

    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(this,
                 TaskPools::run(m_services.pool,
                                [image, folder = m_services.pastedImagesFolder] {
                                    return savePastedImage(image, folder);
                                }),
                 [this, done](const QFuture<std::optional<QUrl>>& saved) {
                     // Two levels of none fall together here: the pool dropped the work, or the
                     // image could not be saved. Either way the paste ends without adding
                     // anything.
                     const std::optional<QUrl> file = TaskPools::resultOf(saved).value_or(std::nullopt);
                     if (!file) {
                         done->finish();
                         return;
                     }
                     // The paste's future ends with that of the intake, so it covers adding and
                     // grading the pasted file.
                     whenFinished(this, addFiles({*file}), [done](const QFuture<void>&) { done->finish(); });
                 });
    return done->future();
}
