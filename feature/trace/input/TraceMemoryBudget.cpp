/*
 * Predicts the peak memory of a trace or a decode from the image's dimensions and rejects the
 * image with ImageTooLargeError when the prediction exceeds a byte budget. The check functions
 * differ in where they get the size and in which estimate they apply. Callers pass the limit in,
 * and budget supplies one, preferring the stored setting over systemBudget. The measured system
 * figure and the count of live InFlight objects share one mutex, because the count decides whether
 * the figure may be measured again.
 */
#include "trace/input/TraceMemoryBudget.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <limits>

#include "plx.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/records/TraceQuality.h"

namespace {

constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();

QMutex& lock() {
    static QMutex mutex;
    return mutex;
}
int g_inFlight = 0;                    // guarded by lock()
std::optional<qint64> g_systemBudget;  // guarded by lock(): the figure while traces run

// Comparing with kUnlimited - b keeps the test itself from overflowing; b must not be negative.
qint64 saturatedAdd(qint64 a, qint64 b) {
    return a > kUnlimited - b ? kUnlimited : a + b;
}

}  // namespace

namespace TraceMemoryBudget {

qint64 estimate(qint64 width, qint64 height, const ConversionSettings& settings) {
    if (width < 1 || height < 1) return 0;
    // The engine takes 32-bit sizes; casting a larger one would wrap and give a far too small
    // estimate.
    if (width > UINT32_MAX || height > UINT32_MAX) return kUnlimited;
    // The engine's configuration as the linked engine builds it, upscale resolved.
    ConversionSettings resolved = settings;
    resolved.upscale = settings.effectiveUpscale(width, height);
    const PLXConfig config = NativeTraceEngine::makeConfig(resolved, TraceQuality::full(), false);
    const uint64_t engine = plx_estimate_memory(uint32_t(width), uint32_t(height), &config);
    const qint64 pixels = width * height;  // below 2^64: both sides fit 32 bits
    const qint64 perPixel = [&] {
        // The decoded input the trace reads from, and the prepared copy that
        // background removal, subject isolation (with its masks) or inversion make.
        qint64 bytes = 4;
        // Background removal and inversion together still add 4 only once. With background removal
        // and subject isolation a pixel takes 4 + 4 + 12 = 20 bytes, so 4000 x 3000 adds
        // 240,000,000 bytes to the engine's figure.
        if (settings.removeBackground || settings.invert) bytes += 4;
        if (settings.subjectOnly) bytes += 12;
        return bytes;
    }();
    const qint64 tracing = saturatedAdd(engine > uint64_t(kUnlimited) ? kUnlimited : qint64(engine),
                                        pixels > kUnlimited / perPixel ? kUnlimited : pixels * perPixel);
    // Decoding and tracing are compared, not summed: the larger of the two peaks is what the image
    // needs.
    return std::max(tracing, decodingEstimate(width, height));
}

qint64 decodingEstimate(qint64 width, qint64 height) {
    if (width < 1 || height < 1) return 0;
    if (width > UINT32_MAX || height > UINT32_MAX) return kUnlimited;
    const qint64 pixels = width * height;
    return pixels > kUnlimited / 16 ? kUnlimited : pixels * 16;
}

qint64 systemBudget() {
    const QMutexLocker locker(&lock());
    // While traces run the last figure is reused; with none running, each call measures afresh. A
    // first call made during a trace still has to measure, as there is no figure yet.
    if (g_inFlight == 0 || !g_systemBudget) {
        const uint64_t spare = plx_memory_budget();
        g_systemBudget = spare > uint64_t(kUnlimited) ? kUnlimited : qint64(spare);
    }
    return *g_systemBudget;
}

qint64 budget(const SettingsStore& store) {
    const StoredSetting<qint64>& setting = StoredSettings::maxTraceMemoryMB;
    if (store.contains(setting.key)) {
        const qint64 mib = setting.read(store);
        // Values below 1 fall through to the system figure. Shifting by 20 turns MiB into bytes,
        // so 512 gives 536,870,912; anything above 2^43 - 1 would overflow and counts as
        // unlimited.
        if (mib >= 1) return mib > (kUnlimited >> 20) ? kUnlimited : mib << 20;
    }
    return systemBudget();
}

void check(qint64 width, qint64 height, const ConversionSettings& settings, qint64 budget) {
    // An estimate equal to the budget still passes.
    if (estimate(width, height, settings) > budget) throw ImageTooLargeError(width, height);
}

void checkFile(const QString& path, const ConversionSettings& settings, qint64 budget) {
    if (const std::optional<QSize> size = ImageFileDecoder::probeSize(path))
        check(size->width(), size->height(), settings, budget);
}

void checkData(const QByteArray& bytes, const ConversionSettings& settings, qint64 budget) {
    if (const std::optional<QSize> size = ImageFileDecoder::probeSize(bytes))
        check(size->width(), size->height(), settings, budget);
}

namespace {

void checkDecoding(const std::optional<QSize>& size, qint64 budget) {
    if (size && decodingEstimate(size->width(), size->height()) > budget)
        throw ImageTooLargeError(size->width(), size->height());
}

}  // namespace

void checkDecodingFile(const QString& path, qint64 budget) {
    checkDecoding(ImageFileDecoder::probeSize(path), budget);
}

void checkDecodingData(const QByteArray& bytes, qint64 budget) {
    checkDecoding(ImageFileDecoder::probeSize(bytes), budget);
}

qint64 checkReducedDecodingFile(const QString& path, int maxDimension, const ConversionSettings& settings,
                                qint64 budget) {
    const std::optional<ImageFileDecoder::ReducedDecode> decode =
        ImageFileDecoder::probeReducedDecode(path, maxDimension);
    if (!decode) throw VectorizationError::invalidImage();
    const QSize full = decode->full;
    ImageFileDecoder::checkSize(full.width(), full.height());
    // The full size is judged by the trace estimate, while the bytes returned below describe the
    // reduced decode alone.
    check(full.width(), full.height(), settings, budget);
    return std::max<qint64>(decode->bytes, 0);
}

InFlight::InFlight() {
    const QMutexLocker locker(&lock());
    // A count and not a flag, so overlapping traces keep the figure frozen until the last of them
    // ends.
    ++g_inFlight;
}

InFlight::~InFlight() {
    const QMutexLocker locker(&lock());
    --g_inFlight;
}

}  // namespace TraceMemoryBudget
