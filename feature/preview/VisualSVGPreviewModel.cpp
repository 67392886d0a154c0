/*
 * Runs one preview window's state: its pictures, texts, live re-trace, saving and exporting.
 * Loading goes through a fixed chain of SVG picture, original picture, metrics and initial view
 * state, and then starts a trace session. The session's states come back through applyTraceState,
 * which shows them one at a time and compares the bytes with m_taskSVG to tell whether there is
 * something to save. Saving and exporting take their SVG from the session, or the shown bytes if
 * there is none. Slow work runs on task pools, and its results are applied on the GUI thread.
 */
#include "preview/VisualSVGPreviewModel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QStringDecoder>
#include <utility>

#include "batch/ByteCountText.h"
#include "batch/CountText.h"
#include "batch/FileError.h"
#include "batch/SVGExport.h"
#include "batch/TemporarySVG.h"
#include "preview/CompareDividerModel.h"
#include "preview/ExportMonitor.h"
#include "preview/PreviewTransform.h"
#include "shell/GuiContinuation.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/TaskPools.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/PipelineError.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/records/TraceInput.h"
#include "trace/session/TraceSession.h"

// The members after m_inputs read from it and not from the moved-from parameter, so m_inputs has
// to stay declared before them. m_svgData is what the window shows and m_taskSVG what counts as
// saved; both start as the opening SVG.
VisualSVGPreviewModel::VisualSVGPreviewModel(PreviewInputs inputs, QObject* parent)
    : QObject(parent),
      urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_inputs(std::move(inputs)),
      m_transform(new PreviewTransform(this)),
      m_svgData(m_inputs.openingSVGData),
      m_taskSVG(m_inputs.openingSVGData),
      m_divider(new CompareDividerModel(this)),
      m_exportMonitor(new ExportMonitor(this)) {
    // Mode, zoom, pan and flip report the whole state; the divider's own
    // changes travel with the next report.
    connect(m_transform, &PreviewTransform::zoomChanged, this, &VisualSVGPreviewModel::reportState);
    connect(m_transform, &PreviewTransform::panChanged, this, &VisualSVGPreviewModel::reportState);
    connect(this, &VisualSVGPreviewModel::previewModeChanged, this, &VisualSVGPreviewModel::reportState);
    connect(this, &VisualSVGPreviewModel::flippedChanged, this, &VisualSVGPreviewModel::reportState);
    // The visibility of the inspector lives in the settings store. Listening there reports a
    // change whichever code wrote it.
    connect(&SettingsStore::shared(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == StoredSettings::previewInspectorVisible.key) emit showInspectorChanged(showInspector());
    });
}

VisualSVGPreviewModel::~VisualSVGPreviewModel() {
    m_exportCancel.cancel();
    if (!m_session) return;
    if (m_isSaving && m_inputs.keepTracing) {
        // A save waits for this session's trace: it goes on without the window.
        disconnect(m_session, nullptr, this, nullptr);
        // m_session is cleared in the same step, so nothing here reaches the session after it has
        // been handed over. The signals were disconnected before, because this object is going
        // away.
        m_inputs.keepTracing(std::exchange(m_session, nullptr));
        return;
    }
    // With no save waiting, or nobody to take the session over, the trace has no further use.
    m_session->cancel();
}

template <typename T>
std::optional<T> VisualSVGPreviewModel::valueOrShowError(QFuture<T>& future) {
    try {
        future.waitForFinished();  // rethrows what the work threw
        // A cancelled future may finish without a result, which gives none and no message. When T
        // is itself an optional, the two levels differ: an empty outer value means the work
        // failed, an empty inner one that it ran and found nothing.
        if (future.resultCount() > 0) return future.result();
    } catch (...) {
        showError(std::current_exception());
    }
    return std::nullopt;
}

void VisualSVGPreviewModel::setInputs(PreviewInputs inputs) {
    // The view state belongs to the view, not to the result: keep it.
    if (!inputs.initialState) inputs.initialState = std::move(m_inputs.initialState);
    if (!inputs.onStateChanged) inputs.onStateChanged = std::move(m_inputs.onStateChanged);
    // Only the descriptive inputs are replaced. The shown SVG, the pictures and a running session
    // stay as they are.
    m_inputs = std::move(inputs);
    emit textsChanged();
}

// First link of the loading chain. The two flags make further calls do nothing, both during
// loading and after it. A step that fails shows its error and still passes control on, so the
// window finishes loading with what it has.
void VisualSVGPreviewModel::loadPreview() {
    if (m_loading || m_loaded) return;
    m_loading = true;
    if (m_svgImage) {
        decodeOriginal();
        return;
    }
    DecodedPreviewImage::decode(this, m_svgData)
        .then(guiContext(), guardedBy(this, [this](QFuture<std::optional<DecodedPreviewImage>> decoded) {
                  // The two optional levels are flattened: a failed decode and an undecodable SVG
                  // both leave no picture here, and only the failure has shown a message.
                  m_svgImage = valueOrShowError(decoded).value_or(std::nullopt);
                  emit imagesChanged();
                  decodeOriginal();
              }));
}

void VisualSVGPreviewModel::decodeOriginal() {
    // Without original data, or with a picture already there, the chain goes straight on to the
    // measurement.
    if (m_originalImage || !m_inputs.originalImageData) {
        measureOpening();
        return;
    }
    // An original too large to decode in the memory the machine can spare is
    // refused from its header: the window shows the SVG alone and says why.
    const QByteArray data = *m_inputs.originalImageData;
    try {
        TraceMemoryBudget::checkDecodingData(data, TraceMemoryBudget::budget(SettingsStore::shared()));
    } catch (...) {
        showError(std::current_exception());
        measureOpening();
        return;
    }
    DecodedPreviewImage::decode(this, data)
        .then(guiContext(), guardedBy(this, [this](QFuture<std::optional<DecodedPreviewImage>> decoded) {
                  m_originalImage = valueOrShowError(decoded).value_or(std::nullopt);
                  emit imagesChanged();
                  measureOpening();
              }));
}

void VisualSVGPreviewModel::measureOpening() {
    if (!m_currentSVGFileSize) m_currentSVGFileSize = m_inputs.svgFileSize;
    // handleSettingsChange can run before loading gets here. A preset it has set is newer than the
    // one in the inputs, so it is kept.
    if (m_currentPreset.isEmpty() && m_inputs.presetUsed) {
        m_currentPreset = *m_inputs.presetUsed;
        if (!m_currentSettings) m_currentSettings = m_inputs.settingsUsed;
    }
    TaskPools::run(TaskPools::userInitiated(), [data = m_inputs.openingSVGData] {
        return SVGMetrics::measure(data);
    }).then(guiContext(), guardedBy(this, [this](QFuture<SVGMetrics::Measurement> measured) {
                m_currentMetrics = valueOrShowError(measured);
                // Kept apart from the current metrics, which change with each new trace, so that
                // traceInfo can still compare with the opening SVG.
                m_openingMetrics = m_currentMetrics;
                finishLoading();
            }));
}

void VisualSVGPreviewModel::finishLoading() {
    // Must come after the original has been decoded, since setPreviewMode turns a stored
    // comparison mode into the SVG mode while there is no original picture.
    applyInitialState();
    // setPreviewMode checks only the modes it is given. This covers the mode the model already had
    // when no stored state replaced it.
    if (!m_originalImage && m_previewMode != PreviewMode::svg) setPreviewMode(PreviewMode::svg);
    m_loading = false;
    m_loaded = true;
    emit textsChanged();
    emit loaded();
    // Started after loaded() has been emitted, so a settings report sent in direct answer to that
    // signal finds no session yet and is parked as the pending baseline.
    startTraceSession();
}

void VisualSVGPreviewModel::setPreviewMode(PreviewMode mode) {
    // Corrected before the comparison below, so asking for a comparison without an original emits
    // nothing if the SVG mode is already on.
    if (mode != PreviewMode::svg && !m_originalImage) mode = PreviewMode::svg;
    if (mode == m_previewMode) return;
    m_previewMode = mode;
    emit previewModeChanged(mode);
}

void VisualSVGPreviewModel::setFlipped(bool flipped) {
    if (flipped == m_isFlipped) return;
    m_isFlipped = flipped;
    emit flippedChanged(flipped);
}

bool VisualSVGPreviewModel::showInspector() const {
    return StoredSettings::previewInspectorVisible.read(SettingsStore::shared());
}

void VisualSVGPreviewModel::setShowInspector(bool show) {
    // Emits nothing itself: showInspectorChanged follows from the store's own change signal,
    // connected in the constructor.
    StoredSettings::previewInspectorVisible.write(SettingsStore::shared(), show);
}

void VisualSVGPreviewModel::toggleInspector() {
    // Stays set while the setting is written, and so during any signal sent directly from the
    // write. The old value returns when the function is left, even by an exception.
    const QScopedValueRollback toggling(m_togglingInspector, true);
    setShowInspector(!showInspector());
}

void VisualSVGPreviewModel::setConversionError(std::optional<QString> error) {
    if (error == m_conversionError) return;
    m_conversionError = std::move(error);
    emit conversionErrorChanged();
}

void VisualSVGPreviewModel::setProxySize(std::optional<qint64> maxDimension) {
    if (maxDimension == m_proxySize) return;
    m_proxySize = maxDimension;
    emit textsChanged();
}

qint64 VisualSVGPreviewModel::displayedSVGFileSize() const {
    // The size of the SVG on screen comes first, then the size given with the inputs, and last the
    // length of the bytes held here.
    if (m_currentSVGFileSize) return *m_currentSVGFileSize;
    if (m_inputs.svgFileSize) return *m_inputs.svgFileSize;
    return m_svgData.size();
}

std::optional<QString> VisualSVGPreviewModel::pathCountText(std::optional<qint64> count) {
    // A count of zero gives no text at all, so the title and the pane leave the part out.
    if (!count || *count < 1) return std::nullopt;
    return CountText::count(*count) + (*count == 1 ? QStringLiteral(" path") : QStringLiteral(" paths"));
}

std::optional<QString> VisualSVGPreviewModel::pathCountText() const {
    // A measured count replaces the one given with the inputs, which may belong to an earlier SVG.
    return pathCountText(m_currentMetrics ? std::optional<qint64>(m_currentMetrics->pathCount)
                                          : m_inputs.pathCount);
}

std::optional<QString> VisualSVGPreviewModel::proxyBadgeText() const {
    if (!m_proxySize) return std::nullopt;
    return QStringLiteral("Preview at %1 px").arg(*m_proxySize);
}

QString VisualSVGPreviewModel::pixelSizeText(QSizeF size) {
    return CountText::pixelSize(size);
}

QString VisualSVGPreviewModel::displayedPreset() const {
    if (!m_currentPreset.isEmpty()) return m_currentPreset;
    return m_inputs.presetUsed.value_or(QString());
}

QString VisualSVGPreviewModel::windowSubtitle() const {
    // Parts that are unknown are left out, and the dots stand only between those present. The
    // pixel size is the original's if it was decoded, otherwise the SVG's. The file sizes appear
    // as a pair only when the original's is known.
    QStringList parts;
    if (m_originalImage)
        parts << pixelSizeText(m_originalImage->pixelSize);
    else if (m_svgImage)
        parts << pixelSizeText(m_svgImage->pixelSize);
    const QString svgSize = ByteCountText::file(displayedSVGFileSize());
    if (m_inputs.originalFileSize)
        parts << ByteCountText::file(*m_inputs.originalFileSize) + QStringLiteral(" \u2192 ") + svgSize;
    else
        parts << svgSize;
    if (const auto paths = pathCountText()) parts << *paths;
    if (const QString preset = displayedPreset(); !preset.isEmpty()) parts << preset;
    return parts.join(QStringLiteral(" \u00b7 "));
}

TraceInfo VisualSVGPreviewModel::traceInfo() const {
    TraceInfo info;
    info.sourceName = originalPane().fileName;
    if (m_originalImage)
        info.sourcePixelSize = m_originalImage->pixelSize;
    else if (m_svgImage)
        info.sourcePixelSize = m_svgImage->pixelSize;
    info.sourceFileSize = m_inputs.originalFileSize;
    info.vectorName = m_inputs.fileName;
    info.vectorFileSize = displayedSVGFileSize();
    // Node and gradient counts exist only after a measurement. Until then the path and colour
    // counts from the inputs have to do.
    if (m_currentMetrics) {
        info.pathCount = m_currentMetrics->pathCount;
        info.nodeCount = m_currentMetrics->nodeCount;
        info.colorCount = m_currentMetrics->colorCount;
        info.gradientCount = m_currentMetrics->gradientCount;
    } else {
        info.pathCount = m_inputs.pathCount;
        info.colorCount = m_inputs.colorCount;
    }
    info.preset = displayedPreset();
    info.traceDuration = m_traceStatus.duration ? m_traceStatus.duration : m_inputs.traceTime;
    // The comparison is with the SVG the window opened with, not with the last one saved, and it
    // disappears once there are no unsaved changes.
    if (m_hasChanges && m_openingMetrics)
        info.previous = TraceInfo::Previous{m_openingMetrics->pathCount, m_openingMetrics->nodeCount,
                                            m_openingMetrics->colorCount, m_inputs.openingSVGData.size()};
    return info;
}

PreviewPaneContent VisualSVGPreviewModel::svgPane() const {
    PreviewPaneContent pane;
    if (m_svgImage) pane.image = *m_svgImage;
    pane.label = QStringLiteral("SVG");
    pane.fileName = m_inputs.fileName;
    pane.fileSize = displayedSVGFileSize();
    pane.detail = pathCountText();
    if (const QString preset = displayedPreset(); !preset.isEmpty()) pane.preset = preset;
    pane.badge = proxyBadgeText();
    return pane;
}

PreviewPaneContent VisualSVGPreviewModel::originalPane() const {
    PreviewPaneContent pane;
    if (m_originalImage) pane.image = *m_originalImage;
    pane.label = QStringLiteral("Original");
    const QString name =
        m_inputs.originalURL ? QFileInfo(m_inputs.originalURL->path()).fileName() : QString();
    // Falls back to the SVG's own name when the original has no URL or its path ends without a
    // file name.
    pane.fileName = name.isEmpty() ? m_inputs.fileName : name;
    pane.fileSize = m_inputs.originalFileSize;
    return pane;
}

std::optional<PreviewPaneContent> VisualSVGPreviewModel::leadingPane() const {
    // A comparison needs both pictures, so this and trailingPane return none together. Flipping
    // swaps what the two return and leaves the panes' content alone.
    if (!m_originalImage || !m_svgImage) return std::nullopt;
    return m_isFlipped ? svgPane() : originalPane();
}

std::optional<PreviewPaneContent> VisualSVGPreviewModel::trailingPane() const {
    if (!m_originalImage || !m_svgImage) return std::nullopt;
    return m_isFlipped ? originalPane() : svgPane();
}

void VisualSVGPreviewModel::copySVG() {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(m_svgData);
    // Bytes that are not valid UTF-8 are not copied. The test comes before the clipboard is
    // cleared, so its old content survives.
    if (decoder.hasError()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

void VisualSVGPreviewModel::openInDefaultApp() {
    if (const auto url = writeTemporarySVG(m_svgData, m_inputs.fileName)) {
        if (urlOpener) urlOpener(*url);
    }
}

// View state

PreviewState VisualSVGPreviewModel::currentState() const {
    return PreviewState::snapshot(m_previewMode, *m_transform, *m_divider, m_isFlipped);
}

void VisualSVGPreviewModel::reportState() {
    if (m_inputs.onStateChanged) m_inputs.onStateChanged(currentState());
}

void VisualSVGPreviewModel::applyInitialState() {
    if (!m_inputs.initialState) return;
    const PreviewState& state = *m_inputs.initialState;
    setPreviewMode(state.mode());
    setFlipped(state.isFlipped);
    state.applyTo(*m_transform, *m_divider);
}

// Live re-trace

void VisualSVGPreviewModel::startTraceSession() {
    // There is at most one session, and it needs the original's file. m_loadingInput covers the
    // time between this call and the session's creation, when m_session is still null.
    if (!m_inputs.originalURL || m_session || m_loadingInput) return;
    m_loadingInput = true;
    const QString path = m_inputs.originalURL->toLocalFile();
    // Only decoding is checked here: each full trace checks its own settings.
    const qint64 budget = TraceMemoryBudget::budget(SettingsStore::shared());
    // The memory check and the reading of the file both run off the GUI thread. The check comes
    // first, so a file over the budget is refused before it is decoded.
    TaskPools::run(TaskPools::userInitiated(), [path, budget] {
        TraceMemoryBudget::checkDecodingFile(path, budget);
        return TraceInput::fromFile(path);
    }).then(guiContext(), guardedBy(this, [this](QFuture<TraceInput> loaded) {
                m_loadingInput = false;
                std::optional<TraceInput> input;
                try {
                    // Rethrows what the check or the reading threw. The window then stays without
                    // a session: it still shows and saves its SVG, and runExport refuses profiles
                    // that need a new trace.
                    input = loaded.result();
                } catch (...) {
                    showError(std::current_exception());
                    return;
                }
                auto engine = engineProvider ? engineProvider() : ImageVectorizer::shared().currentEngine();
                m_session = new TraceSession(std::move(*input), std::move(engine), m_inputs.openingSVGData,
                                             m_inputs.traceTime, TraceSession::previewDebounce,
                                             TraceSession::previewIdleDelay,
                                             TraceSession::previewProxyDimension, this);
                connect(m_session, &TraceSession::stateChanged, this,
                        &VisualSVGPreviewModel::applyTraceState);
                // Delivers the seeding report that came before the session existed. It runs after
                // the connection above, so a state the seeding sets off reaches applyTraceState.
                if (m_pendingBaseline) {
                    const auto [name, settings] = *m_pendingBaseline;
                    m_pendingBaseline.reset();
                    m_currentPreset = name;
                    emit textsChanged();
                    m_session->seed(settings);
                }
            }));
}

void VisualSVGPreviewModel::applyTraceState(const TraceState& state) {
    // Showing a state takes several asynchronous steps, so one is handled at a time. A state
    // arriving meanwhile takes the single waiting place and pushes out an older one: if B and C
    // arrive during A, only C follows.
    if (m_applyingState) {
        m_waitingState = state;
        return;
    }
    m_applyingState = true;
    TraceStatus status;
    status.isTracing = state.isTracing;
    status.startedAt = state.startedAt;
    status.isProxy = state.isProxy;
    status.proxyMaxDimension = state.proxyMaxDimension;
    status.duration = state.duration;
    // Compared as a whole so that states differing only in their SVG or error do not emit the
    // status signal.
    if (!(status == m_traceStatus)) {
        m_traceStatus = status;
        setProxySize(status.isProxy ? status.proxyMaxDimension : std::nullopt);
        emit traceStatusChanged();
    }
    if (state.error)
        showError(state.error);
    else
        setConversionError(std::nullopt);
    // With no new bytes there is nothing to decode, and the status and the error have already been
    // applied. The waiting state still has to be let through.
    if (!state.svg || *state.svg == m_svgData) {
        applyNextTraceState();
        return;
    }
    const QByteArray bytes = *state.svg;
    // Measuring comes first, then decoding. The new bytes are not stored until both have
    // succeeded, so a failure leaves the shown SVG with its own size and metrics.
    TaskPools::run(TaskPools::userInitiated(), [bytes] {
        return SVGMetrics::measure(bytes);
    }).then(guiContext(), guardedBy(this, [this, bytes](QFuture<SVGMetrics::Measurement> measured) {
                // A state that cannot be shown (out of memory, say) says so and
                // lets the next one through.
                const auto measurement = valueOrShowError(measured);
                if (!measurement) {
                    // Like the other early exits, this has to release m_applyingState. If it
                    // stayed set, later states would only be parked and the preview would stand
                    // still.
                    applyNextTraceState();
                    return;
                }
                DecodedPreviewImage::decode(this, bytes, m_svgImage)
                    .then(guiContext(),
                          guardedBy(this, [this, bytes,
                                           measurement](QFuture<std::optional<DecodedPreviewImage>> decoded) {
                              // An empty outer value means that decoding failed with an error, and
                              // the whole state is dropped. An empty inner one means an
                              // undecodable SVG, whose bytes and metrics are still taken.
                              const auto image = valueOrShowError(decoded);
                              if (!image) {
                                  applyNextTraceState();
                                  return;
                              }
                              // An undecodable SVG leaves the last picture on screen.
                              if (*image) m_svgImage = std::move(*image);
                              m_svgData = bytes;
                              m_currentSVGFileSize = bytes.size();
                              m_currentMetrics = measurement;
                              // Compared now and not when the state arrived, because a save may
                              // have moved m_taskSVG in the meantime.
                              setHasChanges(bytes != m_taskSVG);
                              emit imagesChanged();
                              emit textsChanged();
                              applyNextTraceState();
                          }));
            }));
}

void VisualSVGPreviewModel::applyNextTraceState() {
    // Cleared before the waiting state is applied, as applyTraceState would otherwise park it
    // again. The waiting place is emptied first too, so that state is not applied twice.
    m_applyingState = false;
    if (!m_waitingState) return;
    const TraceState next = std::move(*m_waitingState);
    m_waitingState.reset();
    applyTraceState(next);
}

void VisualSVGPreviewModel::handleSettingsChange(const QString& presetName,
                                                 const ConversionSettings& settings, TraceChange change) {
    // The preset and the settings are remembered even without a session: saving and exporting fall
    // back to them, and the texts show the preset at once.
    m_currentPreset = presetName;
    m_currentSettings = settings;
    emit textsChanged();
    if (!m_session) {
        // Only the seeding report waits for the session; edits before it are lost.
        if (change == TraceChange::seeded) m_pendingBaseline = std::pair{presetName, settings};
        return;
    }
    // Seeding hands the session its starting settings, while the other two ask it for a trace and
    // differ only in the flag they pass.
    switch (change) {
        case TraceChange::seeded:
            m_session->seed(settings);
            break;
        case TraceChange::editing:
            m_session->request(settings, true);
            break;
        case TraceChange::committed:
            m_session->request(settings, false);
            break;
    }
}

void VisualSVGPreviewModel::retrace() {
    if (m_session) m_session->invalidate();
}

void VisualSVGPreviewModel::stopTracing() {
    if (m_session) m_session->cancel();
}

void VisualSVGPreviewModel::setHasChanges(bool hasChanges) {
    if (m_hasChanges == hasChanges) return;
    m_hasChanges = hasChanges;
    emit hasChangesChanged();
    // The texts depend on this flag too, as traceInfo adds its comparison only while there are
    // changes.
    emit textsChanged();
}

void VisualSVGPreviewModel::setSaving(bool saving) {
    if (m_isSaving == saving) return;
    m_isSaving = saving;
    emit savingChanged();
}

void VisualSVGPreviewModel::showError(const std::exception_ptr& error) {
    if (!error) return;
    try {
        // Rethrown so that the handlers can sort the error by type. The first matching handler
        // wins, so the specific ones must stay before std::exception, from which std::bad_alloc
        // derives. A cancellation leaves a message already on screen untouched.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        setConversionError(QStringLiteral("There is not enough memory to show this SVG."));
    } catch (const CancellationError&) {
        // A superseded or stopped wait is never shown.
    } catch (const PipelineError& e) {
        setConversionError(e.errorDescription());
    } catch (const std::exception& e) {
        setConversionError(QString::fromUtf8(e.what()));
    } catch (...) {
        setConversionError(QStringLiteral("An unknown error occurred"));
    }
}

// Save and export

void VisualSVGPreviewModel::saveRetraced() {
    // Nothing happens without changes, without a receiver, or while an earlier save still waits
    // for its trace.
    if (!m_hasChanges || m_isSaving || !m_inputs.onSave) return;
    // A save the queue did not take (the task is being traced again) must not
    // be lost silently: the changes stay and the banner says why.
    // The saved SVG is the task's from now on: a state that shows it after
    // the save (its trace ends as the save is taken) is no change.
    auto whenTaken = [this, before = m_taskSVG](bool taken) {
        if (taken) return;
        // Takes back the new baseline set below. `before` was captured when the save began, so the
        // changes count as unsaved again.
        m_taskSVG = before;
        setHasChanges(true);
        if (const auto failure = m_inputs.saveFailure ? m_inputs.saveFailure() : std::nullopt)
            setConversionError(*failure);
        else
            setConversionError(
                QStringLiteral("The image is being converted again; save once it has finished."));
    };
    // Without a session no trace can be pending, so the shown bytes are passed on as a finished
    // future.
    if (!m_session) {
        auto taken =
            m_inputs.onSave(QtFuture::makeReadyFuture(m_svgData), m_currentPreset, m_currentSettings);
        // Moved on before the queue has answered; whenTaken undoes this if the save is refused.
        m_taskSVG = m_svgData;
        setHasChanges(false);
        taken.then(guiContext(), guardedBy(this, whenTaken));
        return;
    }
    // Set before the wait begins, because the destructor reads it to decide whether the session
    // must live on for this save.
    setSaving(true);
    // The session's latest request is preferred, as the settled SVG comes from the session. The
    // remembered settings serve when it has none.
    const auto settings = m_session->requested() ? m_session->requested() : m_currentSettings;
    // The save gets the settled SVG whether or not this window is still there
    // when it arrives; the window only follows it while it is.
    QFuture<QByteArray> settled = m_session->settledSVG().then(
        guiContext(), [guard = QPointer<VisualSVGPreviewModel>(this)](QFuture<QByteArray> traced) {
            QByteArray svg;
            try {
                svg = traced.result();
            } catch (...) {
                if (guard) {
                    guard->showError(std::current_exception());
                    guard->setSaving(false);
                }
                // Thrown on so that the receiver of the save sees the failure as well. Returning
                // the empty bytes would look like a finished SVG.
                throw;
            }
            if (guard) {
                // The settled SVG becomes the baseline, not m_svgData, which may still hold an
                // earlier trace or a reduced preview.
                guard->m_taskSVG = svg;
                guard->setHasChanges(false);
                guard->m_currentSVGFileSize = svg.size();
                guard->setSaving(false);
                emit guard->textsChanged();
            }
            return svg;
        });
    auto taken = m_inputs.onSave(std::move(settled), m_currentPreset, settings);
    taken.then(guiContext(), guardedBy(this, whenTaken));
}

QString VisualSVGPreviewModel::sourceUnavailableText() {
    return QStringLiteral("The source image could not be read, so only the standard SVG can be exported");
}

void VisualSVGPreviewModel::exportCurrent(const std::optional<ExportProfile>& profile) {
    // Asked again in runExport, since the choice may arrive much later. For the same reason the
    // callback holds a guarded pointer: the window may be gone by then.
    if (m_exportMonitor->isRunning() || !chooseExportFile) return;
    const QString name = ExportProfile::strippingSuffix(m_inputs.fileName);
    std::optional<QString> folder;
    if (m_inputs.originalURL) folder = QFileInfo(m_inputs.originalURL->toLocalFile()).absolutePath();
    chooseExportFile(
        name, folder, profile,
        [guard = QPointer<VisualSVGPreviewModel>(this)](std::optional<PreviewExportChoice> choice) {
            if (guard && choice) guard->runExport(*choice);
        });
}

ConversionSettings VisualSVGPreviewModel::exportBaseSettings() const {
    // Settings are looked for from the most recent to the most general: the session's request, the
    // last reported settings, the current preset by name, then the defaults. Presets handed in
    // come before the built-in ones, so one with the same name takes precedence.
    if (m_session && m_session->requested()) return *m_session->requested();
    if (m_currentSettings) return *m_currentSettings;
    if (m_inputs.availablePresets) {
        const auto found = m_inputs.availablePresets->constFind(m_currentPreset);
        if (found != m_inputs.availablePresets->constEnd()) return *found;
    }
    const auto& builtIn = ConversionSettings::presetsByName();
    if (const auto found = builtIn.constFind(m_currentPreset); found != builtIn.constEnd()) return *found;
    return ConversionSettings::defaults();
}

void VisualSVGPreviewModel::runExport(const PreviewExportChoice& choice) {
    // One export at a time: a panel left open during another export ends here.
    if (m_exportMonitor->isRunning()) return;
    const ExportProfile profile = choice.profile;
    // A profile that retraces needs the source image, and only a session holds it. Other profiles
    // can go on with the SVG at hand.
    if (!m_session && profile.retraces()) {
        setConversionError(sourceUnavailableText());
        return;
    }
    // The serial travels with each progress report and names the export it belongs to, because a
    // queued report can arrive after that export has ended.
    const quint64 serial = m_exportMonitor->start(profile);
    QFuture<QByteArray> svg;
    // There are three sources: the shown bytes without a session, the settled SVG when the profile
    // keeps the trace, and otherwise a full trace with the profile laid over the base settings.
    // Only the last reports progress.
    if (!m_session) {
        svg = QtFuture::makeReadyFuture(m_svgData);
    } else if (!profile.retraces()) {
        svg = m_session->settledSVG();
    } else {
        auto progress = [guard = QPointer<VisualSVGPreviewModel>(this), serial](double fraction) {
            // Posted to the GUI thread, where the monitor is updated and the guard is tested, so
            // the trace may report from a thread of its own.
            QMetaObject::invokeMethod(
                guiContext(),
                [guard, serial, fraction] {
                    if (guard) guard->m_exportMonitor->report(serial, fraction);
                },
                Qt::QueuedConnection);
        };
        svg = m_session->fullSVG(profile.apply(exportBaseSettings()), progress, m_exportCancel);
    }
    writeExport(choice, svg);
}

void VisualSVGPreviewModel::writeExport(const PreviewExportChoice& choice, QFuture<QByteArray> svg) {
    // Ends the run in the monitor, whose running state blocks further exports. A failed trace
    // therefore calls it just as the end of the write does.
    auto finish = [this] { m_exportMonitor->finish(); };
    svg.then(guiContext(), guardedBy(this, [this, choice, finish](QFuture<QByteArray> traced) {
                 QByteArray bytes;
                 try {
                     bytes = traced.result();
                 } catch (...) {
                     showError(std::current_exception());
                     finish();
                     return;
                 }
                 // The bytes are optimized for the chosen profile before anything touches the
                 // target file. A write error is shown in the banner, and the export ends either
                 // way.
                 SVGExport::optimizedForExport(bytes, choice.profile, m_exportCancel)
                     .then(guiContext(), guardedBy(this, [this, choice, finish](QByteArray optimized) {
                               if (const auto error = writeFileAtomically(choice.path, optimized))
                                   setConversionError(error->errorDescription());
                               finish();
                           }));
             }));
}
