#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "settings/ConversionSettings.h"

class SettingsStore;

// Whether an image can be traced in the memory the machine can spare,
// decided from its size alone, before a pixel is decoded. The estimate is
// the engine's for the configuration the settings give (upscaling included)
// plus the application's own copies of the pixels; the budget is the
// stored "maxTraceMemoryMB", or else what the system can spare (available
// memory, within the process's cgroup limit, less a safety margin) as it
// was when the last trace in flight ended.
//
// Threading: every function may be called from any thread.
namespace TraceMemoryBudget {

// Peak bytes a full-quality trace of a width x height image takes, from the
// decoding of its file to the end of the trace.
qint64 estimate(qint64 width, qint64 height, const ConversionSettings& settings);

// Peak bytes decoding a width x height image file takes, whatever follows:
// the reader's image (16-bit files at 8 bytes a pixel), its 8-bit conversion
// and the packed copy at once.
qint64 decodingEstimate(qint64 width, qint64 height);

// The budget in bytes (the largest qint64 when nothing limits it).
qint64 budget(const SettingsStore& store);
// What the system can spare for traces, without the stored setting.
qint64 systemBudget();

// Throws ImageTooLargeError when the estimate exceeds the budget.
void check(qint64 width, qint64 height, const ConversionSettings& settings, qint64 budget);
// The same for an image file, sized from its header only; a file whose
// header gives no size passes (decoding reports it).
void checkFile(const QString& path, const ConversionSettings& settings, qint64 budget);
// The same for a file's bytes (the preview holds the original that way).
void checkData(const QByteArray& bytes, const ConversionSettings& settings, qint64 budget);

// Throws ImageTooLargeError when decoding the image alone would exceed the
// budget, sized from the header only (a file whose header gives no size
// passes). For decodes that do not trace: the preview's display of the
// original and its live session's input, whose traces are checked one by one.
void checkDecodingFile(const QString& path, qint64 budget);
void checkDecodingData(const QByteArray& bytes, qint64 budget);

// For reduced decodes (grading, thumbnails), from the header alone: the
// peak bytes the decode the reduction really does would hold
// (ImageFileDecoder::probeReducedDecode), which DecodeAllowance accounts
// for. Throws ImageTooLargeError when the trace would refuse the image
// (beyond the size limit, or its estimate for `settings` above `budget`),
// and VectorizationError::invalidImage when the header gives no size (such
// a file is not decoded blind).
qint64 checkReducedDecodingFile(const QString& path, int maxDimension, const ConversionSettings& settings,
                                qint64 budget);

// Marks a trace in flight for its lifetime: while one is, systemBudget()
// keeps the figure it read before, as the traces' own use would count twice.
class InFlight final {
public:
    InFlight();
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

}  // namespace TraceMemoryBudget
