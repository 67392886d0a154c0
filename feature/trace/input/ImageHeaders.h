#pragma once

#include <QtGlobal>
#include <optional>

class QIODevice;

// What a file's header says about the memory its decoder uses besides the
// decoded image, read by hand: the image plugins do not tell. Each leaves
// the device where it was.
namespace ImageHeaders {

// What libtiff and Qt hold besides the pixels for the first image of a
// TIFF (classic or BigTIFF). Nothing for a header that cannot be walked.
struct TiffBuffers {
    // The strip or tile libtiff decodes into a buffer of its own before it
    // places the pixels (every sample plane of it, for planes stored apart;
    // the part libtiff cuts a single uncompressed strip into).
    qint64 decoded = 0;
    // The largest strip or tile as stored, which libtiff reads whole into
    // another buffer (as large as the file at most; nothing where the byte
    // counts are not stated).
    qint64 coded = 0;
    // The directory's values stored apart from it (profiles, metadata, the
    // strip tables), which libtiff reads whole, with Qt's copy of an ICC
    // profile.
    qint64 tags = 0;
};
std::optional<TiffBuffers> tiffBuffers(QIODevice& device);

// How libwebp decodes a WebP file's first image. Nothing for a header that
// cannot be walked.
struct WebpLayout {
    bool lossless = false;  // the whole image decoded into a buffer of its own
    bool alpha = false;     // an alpha plane decoded apart
    bool animated = false;  // frames drawn onto a canvas of the image's size
    qint64 profile = 0;     // the bytes of the ICC profile, which Qt copies
};
std::optional<WebpLayout> webpLayout(QIODevice& device);

// Whether a GIF's first frame is to be restored when it is disposed of, for
// which Qt keeps a copy of the area it covers. True for a header that cannot
// be walked to the first frame.
bool gifKeepsFirstFrame(QIODevice& device);

}  // namespace ImageHeaders
