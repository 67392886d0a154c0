#include "preview/VisualSVGPreviewModel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QStringDecoder>
#include <QtConcurrent>

#include "batch/ByteCountText.h"
#include "batch/TemporarySVG.h"
#include "preview/GuiContinuation.h"
#include "preview/PreviewTransform.h"
#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"

VisualSVGPreviewModel::VisualSVGPreviewModel(PreviewInputs inputs, QObject* parent)
    : QObject(parent),
      urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_inputs(std::move(inputs)),
      m_transform(new PreviewTransform(this)),
      m_svgData(m_inputs.openingSVGData) {
    connect(&SettingsStore::shared(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == inspectorVisibleKey) emit showInspectorChanged(showInspector());
    });
}

VisualSVGPreviewModel::~VisualSVGPreviewModel() = default;

void VisualSVGPreviewModel::setInputs(PreviewInputs inputs) {
    m_inputs = std::move(inputs);
    emit textsChanged();
}

void VisualSVGPreviewModel::loadPreview() {
    if (m_loading || m_loaded) return;
    m_loading = true;
    if (m_svgImage) {
        decodeOriginal();
        return;
    }
    DecodedPreviewImage::decode(this, m_svgData)
        .then(guiContext(), guardedBy(this, [this](std::optional<DecodedPreviewImage> image) {
                  m_svgImage = std::move(image);
                  emit imagesChanged();
                  decodeOriginal();
              }));
}

void VisualSVGPreviewModel::decodeOriginal() {
    if (m_originalImage || !m_inputs.originalImageData) {
        measureOpening();
        return;
    }
    DecodedPreviewImage::decode(this, *m_inputs.originalImageData)
        .then(guiContext(), guardedBy(this, [this](std::optional<DecodedPreviewImage> image) {
                  m_originalImage = std::move(image);
                  emit imagesChanged();
                  measureOpening();
              }));
}

void VisualSVGPreviewModel::measureOpening() {
    if (!m_currentSVGFileSize) m_currentSVGFileSize = m_inputs.svgFileSize;
    if (m_currentPreset.isEmpty() && m_inputs.presetUsed) {
        m_currentPreset = *m_inputs.presetUsed;
        if (!m_currentSettings) m_currentSettings = m_inputs.settingsUsed;
    }
    QtConcurrent::run(TaskPools::userInitiated(), [data = m_inputs.openingSVGData] {
        return SVGMetrics::measure(data);
    }).then(guiContext(), guardedBy(this, [this](SVGMetrics::Measurement measurement) {
                m_currentMetrics = measurement;
                m_openingMetrics = measurement;
                finishLoading();
            }));
}

void VisualSVGPreviewModel::finishLoading() {
    if (!m_originalImage && m_previewMode != PreviewMode::svg) setPreviewMode(PreviewMode::svg);
    m_loading = false;
    m_loaded = true;
    emit textsChanged();
    emit loaded();
}

void VisualSVGPreviewModel::setPreviewMode(PreviewMode mode) {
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
    return SettingsStore::shared().boolValue(inspectorVisibleKey, false);
}

void VisualSVGPreviewModel::setShowInspector(bool show) {
    SettingsStore::shared().setValue(inspectorVisibleKey, show);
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
    if (m_currentSVGFileSize) return *m_currentSVGFileSize;
    if (m_inputs.svgFileSize) return *m_inputs.svgFileSize;
    return m_svgData.size();
}

std::optional<QString> VisualSVGPreviewModel::pathCountText(std::optional<qint64> count) {
    if (!count || *count < 1) return std::nullopt;
    return QLocale().toString(*count) + (*count == 1 ? QStringLiteral(" path") : QStringLiteral(" paths"));
}

std::optional<QString> VisualSVGPreviewModel::pathCountText() const {
    return pathCountText(m_currentMetrics ? std::optional<qint64>(m_currentMetrics->pathCount)
                                          : m_inputs.pathCount);
}

std::optional<QString> VisualSVGPreviewModel::proxyBadgeText() const {
    if (!m_proxySize) return std::nullopt;
    return QStringLiteral("Preview at %1 px").arg(*m_proxySize);
}

QString VisualSVGPreviewModel::pixelSizeText(QSizeF size) {
    const QLocale locale;
    return locale.toString(qint64(size.width())) + QStringLiteral(" \u00d7 ") +
           locale.toString(qint64(size.height()));
}

QString VisualSVGPreviewModel::displayedPreset() const {
    if (!m_currentPreset.isEmpty()) return m_currentPreset;
    return m_inputs.presetUsed.value_or(QString());
}

QString VisualSVGPreviewModel::windowSubtitle() const {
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
    if (m_originalImage) info.sourcePixelSize = m_originalImage->pixelSize;
    info.sourceFileSize = m_inputs.originalFileSize;
    info.vectorName = m_inputs.fileName;
    info.vectorFileSize = displayedSVGFileSize();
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
    info.traceDuration = m_inputs.traceTime;
    if (m_openingMetrics)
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
    pane.fileName = name.isEmpty() ? m_inputs.fileName : name;
    pane.fileSize = m_inputs.originalFileSize;
    return pane;
}

std::optional<PreviewPaneContent> VisualSVGPreviewModel::leadingPane() const {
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
