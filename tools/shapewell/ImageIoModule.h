/* The C interface of the Qt image decoder module (shapewell-imageio.so),
 * which the tool loads only for the formats it does not decode itself. The
 * version is part of the symbol's name, so a stale module is never called. */
#ifndef SHAPEWELL_IMAGEIO_MODULE_H
#define SHAPEWELL_IMAGEIO_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShapewellDecodedImage {
    const uint8_t* rgba; /* width x height tightly packed RGBA8, straight alpha, sRGB */
    uint32_t width;
    uint32_t height;
    void* handle; /* given back to the release function */
} ShapewellDecodedImage;

enum { SHAPEWELL_IMAGEIO_OK = 0, SHAPEWELL_IMAGEIO_READ_FAILED = 1, SHAPEWELL_IMAGEIO_CONVERT_FAILED = 2 };

/* Reads path (auto-transformed, converted to sRGB). On READ_FAILED, reason
 * holds the decoder's one-line reason. argc/argv are the process's own. */
typedef int (*ShapewellImageioReadFn)(int argc, char** argv, const char* path, ShapewellDecodedImage* image,
                                      char* reason, size_t reasonSize);
typedef void (*ShapewellImageioReleaseFn)(void* handle);

#define SHAPEWELL_IMAGEIO_READ_SYMBOL "shapewell_imageio_read_v1"
#define SHAPEWELL_IMAGEIO_RELEASE_SYMBOL "shapewell_imageio_release_v1"

#ifdef __cplusplus
}
#endif

#endif
