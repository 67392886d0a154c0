/* What the Qt image decoder, the helper program shapewell-imageio, writes to
 * its standard output for the tool. The tool runs it only for the formats it
 * does not decode itself, as
 *     shapewell-imageio PATH
 * and reads one header, then on success width x height RGBA8 pixels (rows
 * tightly packed, straight alpha, sRGB, orientation applied), otherwise
 * reasonSize bytes of the decoder's one-line reason. The version is part of
 * the magic, so a stale helper is never misread. */
#ifndef SHAPEWELL_IMAGEIO_PROTOCOL_H
#define SHAPEWELL_IMAGEIO_PROTOCOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHAPEWELL_IMAGEIO_MAGIC "SWIMGIO1"

typedef struct ShapewellImageioHeader {
    char magic[8]; /* SHAPEWELL_IMAGEIO_MAGIC without its NUL */
    uint32_t status;
    uint32_t width;
    uint32_t height;
    uint32_t reasonSize; /* bytes of reason text that follow instead of pixels */
} ShapewellImageioHeader;

enum { SHAPEWELL_IMAGEIO_OK = 0, SHAPEWELL_IMAGEIO_READ_FAILED = 1, SHAPEWELL_IMAGEIO_CONVERT_FAILED = 2 };

/* Reasons longer than this are cut. */
#define SHAPEWELL_IMAGEIO_MAX_REASON 1024u

#ifdef __cplusplus
}
#endif

#endif
