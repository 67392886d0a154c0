#pragma once

#include <QByteArray>
#include <QString>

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
// extension and at most kMaxProbedBytes is read (whole, without blocking on
// a FIFO or a device), then parsed from memory. Blocking: run it off the
// GUI thread.
bool probeFile(const QString& path);

}  // namespace EmbeddedMetadata
