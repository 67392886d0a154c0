#pragma once

#include <QByteArray>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "preview/VectorTile.h"
#include "trace/records/CancelToken.h"

class SVGDrawing;

// Keeps the one deep-zoom tile of an SVG document: a bitmap of the region
// around what a pane shows, at a scale just above the pane's magnification.
// Panes submit what they need; a tile that covers the request is kept, a new
// one is rendered off the GUI thread, one render at a time, and only the
// newest request waiting behind a render is rendered next.
//
// Threading: the object and its state belong to the GUI thread; `submit` and
// the signals run there. Rendering runs through the executor (by default on
// TaskPools::userInitiated()) with copies of its inputs. The static functions
// are pure and may run on any thread.
class VectorRasterizer final : public QObject {
    Q_OBJECT

public:
    using Job = std::function<std::optional<VectorTile>()>;
    using Done = std::function<void(std::optional<VectorTile>)>;
    // Runs `job` somewhere and calls `done` with its value on the GUI thread.
    using Executor = std::function<void(Job job, Done done)>;
    // Waits the settle pause; calls `done(true)` after it, or `done(false)`
    // as soon as the token is cancelled. `done` runs on the GUI thread.
    using Pause = std::function<void(const CancelToken& token, std::function<void(bool)> done)>;

    static constexpr double kSettlePauseSeconds = 0.08;
    static constexpr double kTileViewFactor = 1.6;
    static constexpr double kTilePixelBudget = 16'000'000.0;
    static constexpr double kFallbackPixelBudget = 64'000'000.0;

    // None unless both sides of `documentSize` are positive.
    static std::shared_ptr<VectorRasterizer> create(QByteArray data, QSizeF documentSize,
                                                    Executor executor = {}, Pause pause = {});

    ~VectorRasterizer() override;

    QSizeF documentSize() const { return m_documentSize; }
    const QByteArray& data() const { return m_data; }
    const std::optional<VectorTile>& tile() const { return m_tile; }
    bool tileIsStale() const { return m_tileIsStale; }
    bool isRendering() const { return m_isRendering; }
    const std::optional<VectorTileRequest>& queued() const { return m_queued; }
    int generation() const { return m_generation; }
    int appliedGeneration() const { return m_appliedGeneration; }

    // The tile a view of `viewPixelSize` pixels showing `visibleRect`
    // (document points) at `magnification` pixels per point should ask for.
    VectorTileRequest requestTile(const QRectF& visibleRect, double magnification,
                                  QSizeF viewPixelSize) const;

    // Whether the current tile serves `request` (a stale tile never does).
    bool covers(const VectorTileRequest& request) const;

    // Renders `request` unless the tile covers it. While a tile of this
    // document is shown it first waits the settle pause, which `cancel` cuts
    // short (nothing is rendered then). A request arriving during a render is
    // parked, replacing any parked one.
    void submit(const VectorTileRequest& request, const CancelToken& cancel = {});

    // Takes over another document's tile as a stale placeholder (a re-traced
    // SVG of the same size keeps showing the last tile until its own lands).
    void adoptStaleTile(const VectorTile& tile);

    // --- pure functions, any thread ---

    static VectorTileRequest requestTile(const QRectF& visibleRect, double magnification,
                                         QSizeF viewPixelSize, QSizeF documentSize);
    // Tile rectangle of size `tileSize` about `centre`, its centre snapped to
    // a twelfth of the tile and kept inside the document.
    static QRectF tileRequestRect(QPointF centre, QSizeF tileSize, QSizeF documentSize);
    static bool covers(const std::optional<VectorTile>& tile, bool tileIsStale,
                       const VectorTileRequest& request);
    // Pixel side of `length` points at `scale`: rounded up, ignoring float noise.
    static int pixelSide(double length, double scale);
    // None too once `cancel` is cancelled: the draw stops at its next check.
    static std::optional<VectorTile> renderTile(const VectorTileRequest& request, const QByteArray& data,
                                                QSizeF documentSize,
                                                const CancelToken& cancel = CancelToken());
    // Same pixels as renderTile from an already parsed document (the render
    // loop keeps one); `data` serves the fallback pass.
    static std::optional<VectorTile> renderTile(const VectorTileRequest& request, SVGDrawing& document,
                                                const QByteArray& data, QSizeF documentSize,
                                                const CancelToken& cancel = CancelToken());
    static std::optional<QByteArray> rewriteSVGRoot(const QByteArray& data, QSizeF documentSize,
                                                    const QRectF& rect, int pixelWidth, int pixelHeight);
    // The viewBox the rewritten root shows for `rect`; none when the request
    // cannot be rewritten.
    static std::optional<QRectF> rewrittenViewBox(const QByteArray& data, QSizeF documentSize,
                                                  const QRectF& rect);

    struct TextRange {
        qsizetype begin = 0;
        qsizetype end = 0;  // past the closing quote
        bool operator==(const TextRange&) const = default;
    };
    // `name="value"` at the start of `tag` or after white space; single quotes are not found.
    static std::optional<TextRange> attributeRange(const QString& name, const QString& tag);
    static std::optional<QString> attributeValue(const QString& name, const QString& tag);
    static std::optional<QRectF> parseViewBox(const QString& tag);
    // Shortest text that reads back as `value`; whole numbers keep one ".0".
    static QString formatViewBoxNumber(double value);

signals:
    void tileChanged();

private:
    VectorRasterizer(QByteArray data, QSizeF documentSize, Executor executor, Pause pause);
    void render(const VectorTileRequest& request);
    void finishRender(int generation, std::optional<VectorTile> tile);

    QByteArray m_data;
    QSizeF m_documentSize;
    Executor m_executor;
    Pause m_pause;
    std::optional<VectorTile> m_tile;
    bool m_tileIsStale = false;
    bool m_isRendering = false;
    std::optional<VectorTileRequest> m_queued;
    int m_generation = 0;
    int m_appliedGeneration = 0;
    // Parsed once and reused by the serial render loop (one render at a time).
    struct KeptDocument;
    std::shared_ptr<KeptDocument> m_document;
    // Stops a render still running when the rasterizer goes.
    CancelToken m_cancel;
};
