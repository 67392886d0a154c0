// The embedded-metadata probe of added files: libexiv2 parsing whatever a
// download or an archive put on disk (JPEG, PNG, WebP, HEIF, TIFF, …), from
// memory as the probe hands it over.
#include <QByteArray>

#include "promotion/EmbeddedMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Any answer will do; the sanitizers and the time limit judge the parse.
    (void)EmbeddedMetadata::hasEmbeddedMetadata(bytes);
    return 0;
}
