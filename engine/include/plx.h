/* Plumet's tracing engine: the C interface.
 *
 * A caller makes a session from an RGBA8 image, traces it any number of
 * times with different configurations, reads the statistics of the last
 * successful trace and frees the session. Every text the engine returns,
 * except plx_version's, is freed with plx_string_free. Calls on one session
 * must not overlap; different sessions are independent. */
#ifndef PLX_H
#define PLX_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define PLX_API __attribute__((visibility("default")))
#else
#define PLX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PLXSession PLXSession;
typedef struct PLXCancelToken PLXCancelToken;

/* Called on the trace's worker thread only, with phase 0 (segmentation),
 * 2 (fitting) or 3 (tidying) and a fraction from 0 to 1. */
typedef void (*PLXProgressFn)(void* context, uint8_t phase, float fraction);

#define PLX_CONFIG_VERSION 3u

/* Values of the enumerated PLXConfig fields. */
#define PLX_CLUSTERING_COLOR 0u     /* colour clusters */
#define PLX_CLUSTERING_BINARY 1u    /* binary threshold */
#define PLX_CLUSTERING_WATERSHED 2u /* watershed regions */
#define PLX_HIERARCHICAL_STACKED 0u /* shapes per cluster, stacked */
#define PLX_HIERARCHICAL_CUTOUT 1u  /* a mosaic of non-overlapping shapes */
#define PLX_MODE_PIXEL 0u           /* outlines along the pixel edges */
#define PLX_MODE_POLYGON 1u         /* simplified polygons */
#define PLX_MODE_SPLINE 2u          /* fitted curves */
#define PLX_OPTIMIZE_OFF 0u         /* coordinates and paths as traced */
#define PLX_OPTIMIZE_ON 1u          /* rounded coordinates, collinear points dropped */
#define PLX_OPTIMIZE_MORE 2u        /* also the writer's second level */
#define PLX_OUTPUT_FILLED 0u        /* any value but PLX_OUTPUT_OUTLINE */
#define PLX_OUTPUT_OUTLINE 1u
#define PLX_DENOISE_OFF 0u
#define PLX_DENOISE_MEDIAN 1u   /* a median filter */
#define PLX_DENOISE_DOMINANT 2u /* the median, then the dominant colour around each pixel */

/* 112 bytes, natural alignment; padding bytes are never read. */
typedef struct PLXConfig {
    uint32_t version;         /* must be 3 */
    uint8_t clustering;       /* PLX_CLUSTERING_* */
    uint8_t hierarchical;     /* PLX_HIERARCHICAL_* */
    uint8_t mode;             /* PLX_MODE_* */
    uint32_t filter_speckle;  /* speckle size in pixels */
    int32_t color_precision;  /* 1..8 */
    int32_t layer_difference; /* 0..255 */
    int32_t corner_threshold; /* degrees, 0..180 */
    double length_threshold;
    uint32_t max_iterations;
    int32_t splice_threshold; /* degrees, 0..180 */
    double simplify;          /* curve simplifier tolerance; off unless > 0 */
    int32_t path_precision;   /* decimals; negative = unrounded */
    uint32_t max_colors;      /* 0 = no limit */
    uint8_t optimize;         /* PLX_OPTIMIZE_*; more counts as PLX_OPTIMIZE_MORE */
    uint8_t binary_threshold;
    uint8_t binary_adaptive;
    uint32_t adaptive_window; /* 0 = automatic */
    double adaptive_t;
    uint32_t watershed_detail;
    uint8_t fit_gradients;
    uint32_t gradient_stops;
    uint8_t merge_regions;
    uint8_t clean_bands;
    uint8_t group_by_fill;
    uint8_t shape_primitives;
    uint8_t output_style;        /* PLX_OUTPUT_OUTLINE, anything else = filled */
    double upscale;              /* 1.0..4.0 */
    uint8_t denoise;             /* PLX_DENOISE_*; more counts as PLX_DENOISE_DOMINANT */
    uint8_t input_premultiplied; /* not read: plx_session_new's flag decides */
    uint8_t prescaled;           /* the image was enlarged by the caller */
} PLXConfig;

/* 40 bytes: counts read from the SVG text of the last successful trace. */
typedef struct PLXStats {
    uint32_t paths;
    uint32_t subpaths;
    uint32_t fills;
    uint32_t gradients;
    uint32_t nodes;
    uint32_t width;
    uint32_t height;
    double milliseconds;
} PLXStats;

/* Static text; never freed. */
PLX_API const char* plx_version(void);

/* Writes every field's default; leaves padding as it was. NULL is ignored. */
PLX_API void plx_config_default(PLXConfig* config);

/* Copies width x height RGBA8 pixels, un-premultiplying them when
 * premultiplied is non-zero. NULL for NULL pixels, a zero size, a pixel
 * count of 2^62 or more, or when memory runs out. */
PLX_API PLXSession* plx_session_new(const uint8_t* rgba, uint32_t width, uint32_t height,
                                    int32_t premultiplied);

/* Writes a new session's pixels in place (see plx_session_new_filled);
 * returns 0, or anything else to give up. */
typedef int32_t (*PLXFillFn)(void* context, uint8_t* rgba, uint64_t size);

/* An addition to the interface's ten entry points (plx_version,
 * plx_config_default, plx_session_new, plx_session_free, plx_session_stats,
 * plx_trace, plx_string_free and the three plx_cancel_token_ calls), for
 * callers that decode straight into the engine's memory: it saves the one
 * full-size copy of the pixels that plx_session_new makes, which matters for
 * the largest images. Everything else about the session is as with
 * plx_session_new.
 *
 * Like plx_session_new, without the copy: the session makes room for
 * width x height RGBA8 pixels (rows tightly packed, every byte 0, size =
 * width * height * 4) and calls fill once, before returning, to write them
 * where they will stay. NULL for a NULL fill, a zero size, a pixel count of
 * 2^62 or more or when memory runs out (fill is then not called), or when
 * fill returns non-zero. */
PLX_API PLXSession* plx_session_new_filled(uint32_t width, uint32_t height, int32_t premultiplied,
                                           PLXFillFn fill, void* context);

/* For callers that trace a session once and free it (a batch, an export):
 * from this call on the session keeps nothing between traces and lets go of
 * each stage's working records as soon as the next stage has what it needs,
 * which lowers the peak memory of a trace of a large image. Traces give the
 * same SVG as before; a later trace still works, it only reuses nothing.
 * NULL is ignored. */
PLX_API void plx_session_single_trace(PLXSession* session);

PLX_API void plx_session_free(PLXSession* session);

/* 0 after filling *stats, 1 before any successful trace, 2 for a NULL argument. */
PLX_API int32_t plx_session_stats(const PLXSession* session, PLXStats* stats);

/* Returns the SVG text, or NULL with *error (when error is not NULL) set to
 * an error text; "cancelled" when the token was cancelled. Both texts are
 * freed with plx_string_free. token and progress may be NULL. */
PLX_API char* plx_trace(PLXSession* session, const PLXConfig* config, PLXCancelToken* token,
                        PLXProgressFn progress, void* progress_context, char** error);

PLX_API void plx_string_free(char* text);

/* Peak bytes the engine needs for a session of width x height pixels and
 * one trace of it with this configuration, the caller's own copy of the
 * pixels not counted. An estimate, rounded up, for callers to compare with
 * the memory they can spare before they decode an image. 0 for a zero size
 * or a NULL config; UINT64_MAX when the count does not fit. */
PLX_API uint64_t plx_estimate_memory(uint32_t width, uint32_t height, const PLXConfig* config);

/* Bytes of memory this process can still take now: the smaller of the
 * system's available memory and the room under its memory cgroup's limit,
 * where it has one. 0 when neither can be read. */
PLX_API uint64_t plx_memory_available(void);

/* The memory a trace may plan on: plx_memory_available less a safety margin
 * (an eighth of it, at least 256 MiB); UINT64_MAX when the available memory
 * cannot be read. */
PLX_API uint64_t plx_memory_budget(void);

/* A cancel token; NULL when memory runs out. Cancelling is safe from any
 * thread at any time; a running trace keeps the token's flag alive. */
PLX_API PLXCancelToken* plx_cancel_token_new(void);
PLX_API void plx_cancel_token_cancel(PLXCancelToken* token);
PLX_API void plx_cancel_token_free(PLXCancelToken* token);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define PLX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PLX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The byte layout is part of the interface. */
PLX_STATIC_ASSERT(sizeof(PLXConfig) == 112, "PLXConfig size");
PLX_STATIC_ASSERT(offsetof(PLXConfig, version) == 0, "version");
PLX_STATIC_ASSERT(offsetof(PLXConfig, clustering) == 4, "clustering");
PLX_STATIC_ASSERT(offsetof(PLXConfig, hierarchical) == 5, "hierarchical");
PLX_STATIC_ASSERT(offsetof(PLXConfig, mode) == 6, "mode");
PLX_STATIC_ASSERT(offsetof(PLXConfig, filter_speckle) == 8, "filter_speckle");
PLX_STATIC_ASSERT(offsetof(PLXConfig, color_precision) == 12, "color_precision");
PLX_STATIC_ASSERT(offsetof(PLXConfig, layer_difference) == 16, "layer_difference");
PLX_STATIC_ASSERT(offsetof(PLXConfig, corner_threshold) == 20, "corner_threshold");
PLX_STATIC_ASSERT(offsetof(PLXConfig, length_threshold) == 24, "length_threshold");
PLX_STATIC_ASSERT(offsetof(PLXConfig, max_iterations) == 32, "max_iterations");
PLX_STATIC_ASSERT(offsetof(PLXConfig, splice_threshold) == 36, "splice_threshold");
PLX_STATIC_ASSERT(offsetof(PLXConfig, simplify) == 40, "simplify");
PLX_STATIC_ASSERT(offsetof(PLXConfig, path_precision) == 48, "path_precision");
PLX_STATIC_ASSERT(offsetof(PLXConfig, max_colors) == 52, "max_colors");
PLX_STATIC_ASSERT(offsetof(PLXConfig, optimize) == 56, "optimize");
PLX_STATIC_ASSERT(offsetof(PLXConfig, binary_threshold) == 57, "binary_threshold");
PLX_STATIC_ASSERT(offsetof(PLXConfig, binary_adaptive) == 58, "binary_adaptive");
PLX_STATIC_ASSERT(offsetof(PLXConfig, adaptive_window) == 60, "adaptive_window");
PLX_STATIC_ASSERT(offsetof(PLXConfig, adaptive_t) == 64, "adaptive_t");
PLX_STATIC_ASSERT(offsetof(PLXConfig, watershed_detail) == 72, "watershed_detail");
PLX_STATIC_ASSERT(offsetof(PLXConfig, fit_gradients) == 76, "fit_gradients");
PLX_STATIC_ASSERT(offsetof(PLXConfig, gradient_stops) == 80, "gradient_stops");
PLX_STATIC_ASSERT(offsetof(PLXConfig, merge_regions) == 84, "merge_regions");
PLX_STATIC_ASSERT(offsetof(PLXConfig, clean_bands) == 85, "clean_bands");
PLX_STATIC_ASSERT(offsetof(PLXConfig, group_by_fill) == 86, "group_by_fill");
PLX_STATIC_ASSERT(offsetof(PLXConfig, shape_primitives) == 87, "shape_primitives");
PLX_STATIC_ASSERT(offsetof(PLXConfig, output_style) == 88, "output_style");
PLX_STATIC_ASSERT(offsetof(PLXConfig, upscale) == 96, "upscale");
PLX_STATIC_ASSERT(offsetof(PLXConfig, denoise) == 104, "denoise");
PLX_STATIC_ASSERT(offsetof(PLXConfig, input_premultiplied) == 105, "input_premultiplied");
PLX_STATIC_ASSERT(offsetof(PLXConfig, prescaled) == 106, "prescaled");
PLX_STATIC_ASSERT(sizeof(PLXStats) == 40, "PLXStats size");
PLX_STATIC_ASSERT(offsetof(PLXStats, paths) == 0, "paths");
PLX_STATIC_ASSERT(offsetof(PLXStats, subpaths) == 4, "subpaths");
PLX_STATIC_ASSERT(offsetof(PLXStats, fills) == 8, "fills");
PLX_STATIC_ASSERT(offsetof(PLXStats, gradients) == 12, "gradients");
PLX_STATIC_ASSERT(offsetof(PLXStats, nodes) == 16, "nodes");
PLX_STATIC_ASSERT(offsetof(PLXStats, width) == 20, "width");
PLX_STATIC_ASSERT(offsetof(PLXStats, height) == 24, "height");
PLX_STATIC_ASSERT(offsetof(PLXStats, milliseconds) == 32, "milliseconds");

#endif /* PLX_H */
