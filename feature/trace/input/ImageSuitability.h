#pragma once

#include <QFuture>
#include <QImage>
#include <QString>
#include <optional>

#include "settings/ConversionSettings.h"
#include "trace/input/Suitability.h"
#include "trace/records/CancelToken.h"

class QThreadPool;

// Grades an image for tracing from a small sample: flat artwork keeps most
// pixels in a few colour cells (5 bits a channel), photographs spread them.
// Thread-safe; grading a file takes its turn for memory with every other
// reduced decode of the process.
namespace ImageSuitability {

inline constexpr int kSampleSide = 400;
inline constexpr int kMinAlpha = 128;
inline constexpr double kPoorCoverage = 0.35;
inline constexpr std::int64_t kPoorDistinctColors = 2500;
inline constexpr double kGoodCoverage = 0.6;
inline constexpr std::int64_t kGoodDistinctColors = 1500;
inline constexpr int kColorCells = 32768;
inline constexpr int kTopCells = 32;

// Grades the image file at `path`: its sample is decoded on `pool` once the
// process's allowance of reduced decodes grants its share (DecodeAllowance),
// and no thread waits for that. None when the file cannot be read as an
// image, or when its header shows an image that a trace with `settings`
// would refuse within `memoryBudget` bytes (then nothing is decoded); none
// too when the allowance skips the sample (too large for it, or `cancel`
// cancelled while it waited).
QFuture<std::optional<Suitability>> grade(QThreadPool* pool, const QString& path,
                                          const ConversionSettings& settings, qint64 memoryBudget,
                                          const CancelToken& cancel = CancelToken());
// The same, waiting on the calling thread (never a pool's) for the answer.
// Without arguments, the default settings and the system's spare memory.
std::optional<Suitability> analyze(const QString& path);
std::optional<Suitability> analyze(const QString& path, const ConversionSettings& settings,
                                   qint64 memoryBudget, const CancelToken& cancel = CancelToken());
Suitability analyze(const QImage& image);

}  // namespace ImageSuitability
