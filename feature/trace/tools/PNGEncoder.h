#pragma once

#include <QByteArray>

#include "trace/records/TraceInput.h"

// Writes the PNG file the external tracer reads: signature, IHDR (8-bit
// RGBA), one IDAT with unfiltered scanlines compressed at zlib level 1, IEND.
// Nothing else: no colour-space, gamma or text chunks.
namespace PNGEncoder {

// The file bytes. PNG keeps straight alpha, so a premultiplied input is
// un-premultiplied first; a straight input is written byte for byte.
// Throws std::length_error for an image whose data cannot fit a chunk.
QByteArray encode(const TraceInput& input);

// Appends length, type, data and the CRC-32 over type and data.
void appendChunk(QByteArray& out, const char type[4], const QByteArray& data);

// The zlib stream of `raw` at level 1; empty when zlib fails.
QByteArray deflate(const QByteArray& raw);

}  // namespace PNGEncoder
