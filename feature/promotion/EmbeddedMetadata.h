#pragma once

#include <QString>

// Whether an image file carries embedded metadata worth inspecting: a
// non-empty EXIF block (camera, GPS and TIFF tags included) or IPTC block,
// else a non-empty XMP packet. Only the metadata is read, never the pixels.
// Any failure to open or parse the file reads as no metadata.
//
// Threading: any thread (one file at a time per call).
namespace EmbeddedMetadata {

bool hasEmbeddedMetadata(const QString& path);

}  // namespace EmbeddedMetadata
