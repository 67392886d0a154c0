// PNG files whose chunks ask their readers for more than the file holds.
#pragma once

#include <QByteArray>

namespace test_support {

// A 16 x 16 PNG (8-bit RGB, or grey of `depth` bits) in which a chunk of
// `type` declares 0x7fffffff bytes and the file ends 16 bytes later: the
// chunk stands after the header (57 bytes in all for RGB) or, with
// `afterImage`, after the image data. With `profile` an iCCP chunk comes
// first (libpng-only readers hand such a file to Qt).
QByteArray pngChunkBomb(const char* type, int depth = 8, bool afterImage = false, bool profile = false);

// A valid 16 x 16 8-bit RGB PNG with a tEXt chunk of `textBytes` bytes
// before its image data, and a gAMA chunk when `gamma` (libpng-only
// readers hand such a file to Qt).
QByteArray pngWithText(qsizetype textBytes, bool gamma = false);

}  // namespace test_support
