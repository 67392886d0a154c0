#pragma once

#include <QByteArray>
#include <QString>

#include "trace/records/CancelToken.h"

// Whether an image file carries embedded metadata worth inspecting: a
// non-empty EXIF block (camera, GPS and TIFF tags included) or IPTC block,
// else a non-empty XMP packet. Only the metadata is read, never the pixels.
// Any failure to open or parse the file reads as no metadata.
//
// Threading: any thread (one file at a time per call).
namespace EmbeddedMetadata {

// Files above this many bytes are not probed (they read as no metadata).
inline constexpr qint64 kMaxProbedBytes = qint64(64) << 20;

// From a file's bytes already in memory (the parser sees nothing else).
bool hasEmbeddedMetadata(const QByteArray& bytes);

// The probe added files get: only a regular file with a raster image
// extension and at most kMaxProbedBytes is looked at, opened without
// blocking on a FIFO or a device. The parser reads the file where it
// stands, only the parts it walks (headers, segments, chunks): a PNG's
// image data and whatever follows a JPEG's first scan are never read. The
// answer is the one hasEmbeddedMetadata gives for the file's bytes. Once
// `cancel` is cancelled the reads stop and the answer is no metadata.
// Blocking: run it off the GUI thread.
bool probeFile(const QString& path, const CancelToken& cancel = CancelToken());

}  // namespace EmbeddedMetadata
