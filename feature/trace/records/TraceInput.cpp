/*
 * Holds an image as tightly packed 8-bit RGBA bytes and converts between that form and QImage.
 * Files and images enter through fromImage, which checks the size, converts to sRGB, resamples if
 * asked to and packs the rows as straight alpha. The constructor takes bytes and dimensions as
 * given, so code that relies on their agreement calls requireMatchingPixels or checks makeImage
 * for a null result. Downscaling goes out through makeImage and back in through fromImage.
 */
#include "trace/records/TraceInput.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "trace/errors/VectorizationError.h"
#include "trace/input/ImageFileDecoder.h"

namespace {

// A straight-alpha RGBA8888 image's rows packed into one buffer. Fully
// transparent pixels become (0, 0, 0, 0) so their hidden colour never counts.
QByteArray packStraightRgba(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    const size_t rowBytes = size_t(width) * 4;
    // Left uninitialized because the loop below overwrites every row in full.
    QByteArray bytes(qsizetype(rowBytes * size_t(height)), Qt::Uninitialized);
    if (bytes.size() != qsizetype(rowBytes * size_t(height))) throw VectorizationError::invalidImage();
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < height; ++y) {
        uchar* row = out + rowBytes * size_t(y);
        // Each row is fetched by its own scan line, so nothing here depends on the image's stride.
        std::memcpy(row, image.constScanLine(y), rowBytes);
        for (size_t x = 0; x < rowBytes; x += 4)
            if (row[x + 3] == 0) row[x] = row[x + 1] = row[x + 2] = 0;
    }
    return bytes;
}

}  // namespace

TraceInput::TraceInput(QByteArray rgba, int width, int height, bool premultiplied)
    : m_id(QUuid::createUuid()),
      m_rgba(std::move(rgba)),
      m_width(width),
      m_height(height),
      m_premultiplied(premultiplied) {}

bool TraceInput::pixelsMatchSize() const {
    qint64 bytes = 0;
    // The sides are tested for sign first, as two negative ones would give a positive product. A
    // 10 x 5 image must hold exactly 200 bytes; an overflowing product counts as a mismatch.
    return m_width >= 0 && m_height >= 0 && !qMulOverflow(qint64(m_width), qint64(m_height), &bytes) &&
           !qMulOverflow(bytes, qint64(4), &bytes) && bytes == qint64(m_rgba.size());
}

void TraceInput::requireMatchingPixels() const {
    if (!pixelsMatchSize()) throw VectorizationError::invalidImage();
}

TraceInput TraceInput::fromFile(const QString& path, const CancelToken& cancel) {
    QImage decoded = ImageFileDecoder::decode(path, 0, cancel);
    // Read before the call, since the order of evaluating arguments is unspecified and the move
    // could empty the image first.
    const int width = decoded.width(), height = decoded.height();
    return fromImage(std::move(decoded), width, height);
}

TraceInput TraceInput::fromImage(const QImage& image) {
    return fromImage(image, image.width(), image.height());
}

TraceInput TraceInput::fromImage(QImage image, int width, int height) {
    if (width < 1 || height < 1 || image.isNull()) throw VectorizationError::invalidImage();
    ImageFileDecoder::checkSize(width, height);

    QImage source = std::move(image);
    ImageFileDecoder::convertToSRgb(source);
    QImage straight;
    if (source.size() == QSize(width, height)) {
        straight = std::move(source).convertToFormat(QImage::Format_RGBA8888);
    } else {
        // Resample premultiplied so that hidden colours do not bleed into edges.
        const bool deep = source.depth() > 32;
        straight = std::move(source)
                       .convertToFormat(deep ? QImage::Format_RGBA64_Premultiplied
                                             : QImage::Format_ARGB32_Premultiplied)
                       .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888);
    }
    // A failed conversion or scaling shows up as a null image, which must not reach the packing.
    if (straight.isNull() || straight.size() != QSize(width, height))
        throw VectorizationError::invalidImage();
    return TraceInput(packStraightRgba(straight), width, height, false);
}

QImage TraceInput::makeImage() const {
    if (m_width < 1 || m_height < 1 || !pixelsMatchSize()) return {};
    // The image keeps a reference to the shared bytes for as long as it lives.
    auto* keeper = new QByteArray(m_rgba);
    QImage image(
        reinterpret_cast<const uchar*>(keeper->constData()), m_width, m_height, qsizetype(m_width) * 4,
        m_premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888,
        [](void* info) { delete static_cast<QByteArray*>(info); }, keeper);
    // A null image never took over the keeper, so it has to be deleted here.
    if (image.isNull()) {
        delete keeper;
        return {};
    }
    return image;
}

TraceInput TraceInput::downscaled(int maxDimension) const {
    const int longer = std::max(m_width, m_height);
    if (longer < 1 || maxDimension < 1 || maxDimension >= longer) return *this;
    const double scale = double(maxDimension) / double(longer);
    const QImage image = makeImage();
    if (image.isNull()) return *this;
    // At a maximum of 1000, 4000 x 1000 becomes 1000 x 250. The floor of 1 keeps very thin images
    // valid: 3000 x 2 at 100 would otherwise round to a height of 0.
    const int width = std::max(1, int(std::round(scale * m_width)));
    const int height = std::max(1, int(std::round(scale * m_height)));
    return fromImage(image, width, height);
}

double TraceInput::proxyScale(int maxDimension) const {
    const int longer = std::max(m_width, m_height);
    // The same condition under which downscaled tries to shrink, so 4000 x 1000 at 1000 gives
    // 0.25. The factor is exact for the longer side; the shorter may differ slightly through
    // rounding.
    if (longer >= 1 && maxDimension >= 1 && maxDimension < longer)
        return double(maxDimension) / double(longer);
    return 1.0;
}
