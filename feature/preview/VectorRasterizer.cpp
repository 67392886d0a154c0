/*
 * Turns the visible part of an SVG document into one bitmap tile at a time. A request made by
 * requestTile goes to submit, which drops it if the current tile covers it, waits a short pause if
 * a fresh tile is on screen, and then renders or parks it. render sends a job with copied inputs
 * to the executor, and finishRender takes the result back, publishes it and starts the parked
 * request. Drawing maps the requested region onto the bitmap through a changed viewBox, and falls
 * back to drawing the whole document through an offset painter when that fails.
 */
#include "preview/VectorRasterizer.h"

#include <QFuture>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "shell/GuiContinuation.h"
#include "shell/TaskPools.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGViewBox.h"

namespace {

constexpr double kScaleTolerance = 0.0001;
constexpr double kEdgeTolerance = 0.5;
// Natural logarithm of the square root of two: dividing a logarithm by it counts zoom steps of
// that ratio, two steps to a doubling.
constexpr double kLnSqrt2 = 0.3465735902799727;
const char kSvgNamespace[] = "http://www.w3.org/2000/svg";

VectorRasterizer::Executor defaultExecutor(QObject* context) {
    return [context](VectorRasterizer::Job job, VectorRasterizer::Done done) {
        TaskPools::run(TaskPools::userInitiated(), std::move(job))
            .then(guiContext(), guardedBy(context, [done = std::move(done)](std::optional<VectorTile> tile) {
                      done(std::move(tile));
                  }));
    };
}

// Races a single-shot timer against the token. Both ends call the same finish, and the shared flag
// lets only the first of them reach `done`, so a timeout and a cancellation that come close
// together still report once.
VectorRasterizer::Pause defaultPause(QObject* context) {
    return [context](const CancelToken& token, std::function<void(bool)> done) {
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        auto finished = std::make_shared<bool>(false);
        auto finish = [timer, finished, done](bool completed) {
            if (*finished) return;
            *finished = true;
            timer->stop();
            timer->deleteLater();
            done(completed);
        };
        QObject::connect(timer, &QTimer::timeout, context, [finish] { finish(true); });
        const QPointer<QTimer> guard(timer);
        // The cancellation is queued to the timer instead of handled in place, so `done` runs from
        // the event loop of the timer's thread and not inside the call that cancels the token.
        const auto id = token.onCancel([guard, finish] {
            if (guard)
                QMetaObject::invokeMethod(
                    guard, [finish] { finish(false); }, Qt::QueuedConnection);
        });
        // The callback is taken off the token together with the timer, since a token may outlive
        // many pauses and would otherwise go on holding their callbacks.
        QObject::connect(timer, &QObject::destroyed, [token, id] { token.removeCallback(id); });
        if (!*finished)
            timer->start(
                std::chrono::milliseconds(std::lround(VectorRasterizer::kSettlePauseSeconds * 1000)));
    };
}

// A bitmap that could not be allocated comes back null, not as an error, so callers have to test
// it before painting.
QImage transparentImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

// Draws `document` (its viewBox already chosen) stretched over the whole
// image; false when stopped.
bool drawDocument(SVGDrawing& document, QImage& image, const QRectF& target, const CancelToken& cancel) {
    if (image.isNull()) return false;
    QPainter painter(&image);
    if (!painter.isActive()) return false;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // pixelSide rounds each side up on its own, so the bitmap's proportions can differ slightly
    // from the region's. Stretching fills it to the edge where keeping the ratio would leave a
    // strip empty.
    document.setAspectRatioMode(Qt::IgnoreAspectRatio);
    document.render(&painter, target, cancel);
    return !cancel.isCancelled();
}

// Parses the unchanged document and draws all of it, with the painter moved so that only the
// requested region falls on the bitmap. It needs no rewritten root, which is why both renderTile
// versions end here.
std::optional<VectorTile> fallbackTile(const VectorTileRequest& request, const QByteArray& data, QSizeF size,
                                       const CancelToken& cancel) {
    SVGDrawing document(data, cancel);
    if (!document.isValid() || cancel.isCancelled()) return std::nullopt;
    const double area = size.width() * size.height();
    // The budget is held against the area of the whole document, not of the tile. A document of
    // 16000 × 16000 points has 256 million, so fs is sqrt(64 / 256) = 0.5, and a request at scale
    // 2 is drawn at 0.5. The next line keeps fs from exceeding the requested scale.
    double fs = area > 0 ? std::sqrt(VectorRasterizer::kFallbackPixelBudget / area) : 1.0;
    fs = std::min(std::max(fs, 0.01), request.scale);
    const QRectF& rect = request.documentRect;
    QImage image = transparentImage(std::max(VectorRasterizer::pixelSide(rect.width(), fs), 1),
                                    std::max(VectorRasterizer::pixelSide(rect.height(), fs), 1));
    if (image.isNull()) return std::nullopt;
    {
        QPainter painter(&image);
        if (!painter.isActive()) return std::nullopt;
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Qt's painter is y-down: the region's top-left lands on the bitmap's origin.
        painter.scale(fs, fs);
        painter.translate(-rect.left(), -rect.top());
        document.setAspectRatioMode(Qt::IgnoreAspectRatio);
        document.render(&painter, QRectF(QPointF(0, 0), size), cancel);
    }
    if (cancel.isCancelled()) return std::nullopt;
    // The tile carries fs and not the requested scale, so covers judges later requests by the
    // resolution that was really drawn.
    return VectorTile{std::move(image), rect, fs};
}

// Whether the root still carries a viewBox once the rewrite has removed the
// ones it reads (one in single quotes, say). The kept document would map the
// request through that viewBox, which the rewrite never saw.
bool keepsUnreadViewBox(const QByteArray& data) {
    const auto root = SVGViewBox::rootTagRange(data);
    if (!root) return false;
    QString tag = QString::fromUtf8(data.constData() + root->begin, root->end - root->begin);
    const QString name = QStringLiteral("viewBox");
    // attributeRange finds only double-quoted attributes, so a viewBox the general attribute
    // parser still lists after this loop is one that rewrittenViewBox did not read.
    while (const auto range = VectorRasterizer::attributeRange(name, tag))
        tag.remove(range->begin, range->end - range->begin);
    const QList<SVGViewBox::Attribute> attributes = SVGViewBox::attributes(tag);
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const SVGViewBox::Attribute& a) { return a.name == name; });
}

}  // namespace

// Held by the rasterizer and by each running job, so a job can go on using the parsed document
// after the rasterizer is destroyed.
struct VectorRasterizer::KeptDocument {
    bool parsed = false;
    std::unique_ptr<SVGDrawing> document;
};

VectorRasterizer::~VectorRasterizer() {
    m_cancel.cancel();
}

std::shared_ptr<VectorRasterizer> VectorRasterizer::create(QByteArray data, QSizeF documentSize,
                                                           Executor executor, Pause pause) {
    // Written as negated tests so that NaN is refused too. rewrittenViewBox later divides by both
    // sides.
    if (!(documentSize.width() > 0) || !(documentSize.height() > 0)) return nullptr;
    return std::shared_ptr<VectorRasterizer>(
        new VectorRasterizer(std::move(data), documentSize, std::move(executor), std::move(pause)));
}

VectorRasterizer::VectorRasterizer(QByteArray data, QSizeF documentSize, Executor executor, Pause pause)
    : m_data(std::move(data)),
      m_documentSize(documentSize),
      m_executor(executor ? std::move(executor) : defaultExecutor(this)),
      m_pause(pause ? std::move(pause) : defaultPause(this)) {}

VectorTileRequest VectorRasterizer::requestTile(const QRectF& visibleRect, double magnification,
                                                QSizeF viewPixelSize) const {
    return requestTile(visibleRect, magnification, viewPixelSize, m_documentSize);
}

bool VectorRasterizer::covers(const VectorTileRequest& request) const {
    return covers(m_tile, m_tileIsStale, request);
}

void VectorRasterizer::submit(const VectorTileRequest& request, const CancelToken& cancel) {
    if (covers(request)) return;
    // This captures the plain object pointer, so it may run only where the object is known to
    // exist: directly in submit, or in the pause callback after its check of `self`.
    auto proceed = [this, request] {
        if (!m_isRendering)
            render(request);
        else
            m_queued = request;
    };
    // Only a fresh tile is worth waiting behind, as it gives the pane a sharp picture while
    // zooming or panning settles. With no tile, or a stale one, rendering starts at once.
    if (m_tile && !m_tileIsStale) {
        const QPointer<VectorRasterizer> self(this);
        m_pause(cancel, [self, request, proceed](bool completed) {
            if (!self || !completed) return;
            // Another request may have delivered a suitable tile during the pause, so coverage is
            // tested again.
            if (self->covers(request)) return;
            proceed();
        });
        return;
    }
    proceed();
}

void VectorRasterizer::adoptStaleTile(const VectorTile& tile) {
    // A tile already present wins over the placeholder. An adopted tile covers no request, so the
    // next submit renders without the pause, and the first finished tile replaces it.
    if (m_tile) return;
    m_tile = tile;
    m_tileIsStale = true;
    emit tileChanged();
}

void VectorRasterizer::render(const VectorTileRequest& request) {
    m_isRendering = true;
    const int generation = ++m_generation;
    if (!m_document) m_document = std::make_shared<KeptDocument>();
    // Copies only: the job never touches this object.
    Job job = [request, data = m_data, size = m_documentSize, kept = m_document, cancel = m_cancel]() {
        // A tile is not worth the quit's wait: it stops at its next check.
        const TaskPools::CancelAtQuit tied(cancel);
        // The loop renders one tile at a time, so the kept document is never
        // used by two threads at once. It is parsed on the first render.
        if (!kept->parsed) {
            kept->parsed = true;
            kept->document = std::make_unique<SVGDrawing>(data, cancel);
        }
        // A parse cut short by cancellation could look like an invalid document. Leaving here
        // keeps it from starting the slower route below.
        if (cancel.isCancelled()) return std::optional<VectorTile>();
        // A document that did not parse as it stands is tried again by the other version, which
        // rewrites the root tag and parses the result.
        if (kept->document->isValid()) return renderTile(request, *kept->document, data, size, cancel);
        return renderTile(request, data, size, cancel);
    };
    const QPointer<VectorRasterizer> self(this);
    m_executor(std::move(job), [self, generation](std::optional<VectorTile> tile) {
        if (self) self->finishRender(generation, std::move(tile));
    });
}

void VectorRasterizer::finishRender(int generation, std::optional<VectorTile> tile) {
    // A render that produced nothing leaves the last tile on screen. The generation test keeps an
    // older result from replacing a newer one.
    if (tile && m_appliedGeneration < generation) {
        m_appliedGeneration = generation;
        m_tile = std::move(tile);
        m_tileIsStale = false;
        emit tileChanged();
    }
    if (m_queued) {
        // Copied out and cleared first, so the slot is free for a request that arrives while this
        // one renders.
        const VectorTileRequest next = *m_queued;
        m_queued.reset();
        // The tile that has just landed may already serve the parked request. If it does not,
        // m_isRendering stays true across the hand-over, so no second job can start beside the
        // next one.
        if (!covers(next)) {
            render(next);
            return;
        }
    }
    m_isRendering = false;
}

// --- pure functions ----------------------------------------------------------

VectorTileRequest VectorRasterizer::requestTile(const QRectF& visibleRect, double magnification,
                                                QSizeF viewPixelSize, QSizeF documentSize) {
    // The magnification is rounded up to a power of the square root of two, so small zoom changes
    // ask for the same scale. For 3, log(3) / 0.3466 is about 3.17, which rounds up to 4 steps and
    // gives a scale of 4. Zero, negative and non-finite values use 1.
    double s0 = 1.0;
    if (magnification > 0 && std::isfinite(magnification))
        s0 = std::pow(std::sqrt(2.0), std::ceil(std::log(magnification) / kLnSqrt2));
    const double px = std::max(viewPixelSize.width() * kTileViewFactor, 1.0);
    const double py = std::max(viewPixelSize.height() * kTileViewFactor, 1.0);
    double scale = s0;
    // A view of 5000 × 4000 pixels asks for 8000 × 6400, or 51.2 million. The scale is multiplied
    // by sqrt(16 / 51.2), about 0.56, so 4 becomes about 2.24.
    if (px * py > kTilePixelBudget) scale = s0 * std::sqrt(kTilePixelBudget / (px * py));
    scale = std::max(scale, 0.01);
    // The budget lowers the tile's resolution, never its coverage.
    const QSizeF tileSize(std::min(px / s0, documentSize.width()), std::min(py / s0, documentSize.height()));
    return {tileRequestRect(visibleRect.center(), tileSize, documentSize), scale};
}

QRectF VectorRasterizer::tileRequestRect(QPointF centre, QSizeF tileSize, QSizeF documentSize) {
    const QRectF whole(QPointF(0, 0), documentSize);
    if (!(tileSize.width() > 0) || !(tileSize.height() > 0)) return whole;
    // Works on one axis. Snapping the centre makes small pans yield the same rectangle: with a
    // tile of 240 in a document of 2000 the grid is 20, so centres 500 and 505 both start at 380,
    // while 515 starts at 400.
    auto origin = [](double c, double t, double d) {
        const double grid = std::max(t / 12.0, 0.5);
        const double n = std::round(c / grid);  // halves away from zero
        double o = grid * n - t / 2.0;
        o = std::max(o, 0.0);
        // The upper limit is itself held at zero or more, so a tile longer than the document
        // starts at 0 and not at a negative position.
        o = std::min(o, std::max(d - t, 0.0));
        return o;
    };
    const QRectF tile(origin(centre.x(), tileSize.width(), documentSize.width()),
                      origin(centre.y(), tileSize.height(), documentSize.height()), tileSize.width(),
                      tileSize.height());
    const QRectF clipped = tile.intersected(whole);
    if (clipped.isNull() || clipped.isEmpty()) return whole;
    return clipped;
}

bool VectorRasterizer::covers(const std::optional<VectorTile>& tile, bool tileIsStale,
                              const VectorTileRequest& request) {
    if (!tile || tileIsStale) return false;
    // A tile sharper than requested serves as well. The tolerance absorbs rounding in the computed
    // scales, and the negated form makes NaN count as not covered.
    if (!(tile->scale >= request.scale - kScaleTolerance)) return false;
    const QRectF grown =
        tile->documentRect.adjusted(-kEdgeTolerance, -kEdgeTolerance, kEdgeTolerance, kEdgeTolerance);
    const QRectF& r = request.documentRect;
    return grown.left() <= r.left() && grown.top() <= r.top() && grown.right() >= r.right() &&
           grown.bottom() >= r.bottom();
}

int VectorRasterizer::pixelSide(double length, double scale) {
    const double pixels = length * scale;
    if (!std::isfinite(pixels)) return 0;
    // Without the small subtraction 100 × 1.1, which is 110.00000000000001 in floating point,
    // would round up to 111 pixels. A result of 0 tells the callers that there is no usable bitmap
    // size.
    const double side = std::ceil(pixels - 1e-9);
    if (side < 1) return 0;
    if (side > 1'000'000) return 0;  // no bitmap that large
    return int(side);
}

std::optional<VectorTile> VectorRasterizer::renderTile(const VectorTileRequest& request,
                                                       const QByteArray& data, QSizeF documentSize,
                                                       const CancelToken& cancel) {
    const int pw = pixelSide(request.documentRect.width(), request.scale);
    const int ph = pixelSide(request.documentRect.height(), request.scale);
    if (pw < 1 || ph < 1) return std::nullopt;
    // The region is put into the root tag itself, as a viewBox with the bitmap's size, so the
    // renderer maps just that region onto the bitmap.
    if (const auto rewritten = rewriteSVGRoot(data, documentSize, request.documentRect, pw, ph)) {
        SVGDrawing document(*rewritten, cancel);
        if (document.isValid()) {
            QImage image = transparentImage(pw, ph);
            if (drawDocument(document, image, QRectF(0, 0, pw, ph), cancel))
                return VectorTile{std::move(image), request.documentRect, request.scale};
        }
    }
    // An invalid rewrite, a null bitmap and a stopped draw all arrive here. Only the first two may
    // go on to the fallback.
    if (cancel.isCancelled()) return std::nullopt;
    return fallbackTile(request, data, documentSize, cancel);
}

std::optional<VectorTile> VectorRasterizer::renderTile(const VectorTileRequest& request, SVGDrawing& document,
                                                       const QByteArray& data, QSizeF documentSize,
                                                       const CancelToken& cancel) {
    if (keepsUnreadViewBox(data)) return renderTile(request, data, documentSize, cancel);
    const int pw = pixelSide(request.documentRect.width(), request.scale);
    const int ph = pixelSide(request.documentRect.height(), request.scale);
    if (pw < 1 || ph < 1) return std::nullopt;
    // Does by changing the parsed document's viewBox what the other version does in the text,
    // which saves a new parse for each tile. The box is computed from `data`, so it does not
    // depend on what an earlier tile set.
    if (const auto viewBox = rewrittenViewBox(data, documentSize, request.documentRect);
        viewBox && document.isValid()) {
        const QRectF original = document.viewBoxF();
        document.setViewBox(*viewBox);
        QImage image = transparentImage(pw, ph);
        const bool drawn = drawDocument(document, image, QRectF(0, 0, pw, ph), cancel);
        // Put back whether or not the draw was completed, because the document is kept for the
        // next tile.
        document.setViewBox(original);
        if (drawn) return VectorTile{std::move(image), request.documentRect, request.scale};
    }
    if (cancel.isCancelled()) return std::nullopt;
    return fallbackTile(request, data, documentSize, cancel);
}

std::optional<QRectF> VectorRasterizer::rewrittenViewBox(const QByteArray& data, QSizeF d, const QRectF& r) {
    if (!(d.width() > 0) || !(d.height() > 0) || !(r.width() > 0) || !(r.height() > 0)) return std::nullopt;
    const auto root = SVGViewBox::rootTagRange(data);
    if (!root) return std::nullopt;
    // Cuts off the four characters of the opening `<svg` and the closing bracket, leaving the
    // attribute text.
    const QString attributes =
        QString::fromUtf8(data.constData() + root->begin + 4, root->end - 1 - root->begin - 4);
    // Without a readable viewBox, one user unit is taken as one document point.
    QRectF vb = parseViewBox(attributes).value_or(QRectF(0, 0, d.width(), d.height()));
    if (!(vb.width() > 0) || !(vb.height() > 0)) return std::nullopt;
    // Maps document points to viewBox units on each axis. With a viewBox of 0 0 100 50 and a
    // document of 200 × 100, the region at (100, 50) sized 100 × 50 becomes 50 25 50 25.
    return QRectF(vb.x() + vb.width() / d.width() * r.x(), vb.y() + vb.height() / d.height() * r.y(),
                  vb.width() / d.width() * r.width(), vb.height() / d.height() * r.height());
}

std::optional<QByteArray> VectorRasterizer::rewriteSVGRoot(const QByteArray& data, QSizeF d, const QRectF& r,
                                                           int pw, int ph) {
    if (pw < 1 || ph < 1) return std::nullopt;
    const auto viewBox = rewrittenViewBox(data, d, r);
    if (!viewBox) return std::nullopt;
    const auto root = SVGViewBox::rootTagRange(data);
    QString attributes =
        QString::fromUtf8(data.constData() + root->begin + 4, root->end - 1 - root->begin - 4);
    // The new tag writes these five itself, and XML does not allow an attribute twice in one tag.
    for (const char* name : {"width", "height", "viewBox", "xmlns", "preserveAspectRatio"}) {
        const QString n = QString::fromLatin1(name);
        while (const auto range = attributeRange(n, attributes))
            attributes.remove(range->begin, range->end - range->begin);
    }
    QString tag = QStringLiteral(
                      "<svg xmlns=\"%1\" width=\"%2\" height=\"%3\" viewBox=\"%4 %5 %6 %7\" "
                      "preserveAspectRatio=\"none\"")
                      .arg(QString::fromLatin1(kSvgNamespace), QString::number(pw), QString::number(ph),
                           formatViewBoxNumber(viewBox->x()), formatViewBoxNumber(viewBox->y()),
                           formatViewBoxNumber(viewBox->width()), formatViewBoxNumber(viewBox->height()));
    tag += attributes;
    tag += u'>';
    QByteArray result = tag.toUtf8();
    // Only the root tag is decoded and rebuilt. What follows it is copied byte for byte, and what
    // stood before it is left out.
    result.append(data.constData() + root->end, data.size() - root->end);
    return result;
}

std::optional<VectorRasterizer::TextRange> VectorRasterizer::attributeRange(const QString& name,
                                                                            const QString& tag) {
    const QString needle = name + QStringLiteral("=\"");
    qsizetype from = 0;
    while (true) {
        const qsizetype at = tag.indexOf(needle, from);
        if (at < 0) return std::nullopt;
        const qsizetype close = tag.indexOf(u'"', at + needle.size());
        if (close < 0) return std::nullopt;
        // The space test accepts whole names only: a search for `width` also hits inside
        // `stroke-width="2"`, where a hyphen comes before it. The search then resumes after that
        // value's closing quote.
        if (at == 0 || tag[at - 1].isSpace()) return TextRange{at, close + 1};
        from = close + 1;
    }
}

std::optional<QString> VectorRasterizer::attributeValue(const QString& name, const QString& tag) {
    const auto range = attributeRange(name, tag);
    if (!range) return std::nullopt;
    const qsizetype valueBegin = range->begin + name.size() + 2;
    return tag.mid(valueBegin, range->end - 1 - valueBegin);
}

std::optional<QRectF> VectorRasterizer::parseViewBox(const QString& tag) {
    const auto value = attributeValue(QStringLiteral("viewBox"), tag);
    if (!value) return std::nullopt;
    QList<double> numbers;
    QString field;
    // The added space ends the last field, so the loop needs no extra step after it.
    const QString text = *value + u' ';
    for (const QChar c : text) {
        if (c == u' ' || c == u',') {
            if (!field.isEmpty()) {
                const QByteArray bytes = field.toLatin1();
                double number = 0;
                const auto [end, error] =
                    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), number);
                // A field counts only if all of it is a finite number. `0 0 24px 24` therefore
                // leaves three numbers, and the count test below refuses the whole viewBox.
                if (error == std::errc() && end == bytes.constData() + bytes.size() && std::isfinite(number))
                    numbers.append(number);
                field.clear();
            }
        } else {
            field += c;
        }
    }
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QString VectorRasterizer::formatViewBoxNumber(double value) {
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so it fits the buffer and the
    // error code needs no test.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}
