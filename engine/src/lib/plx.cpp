// The C entry points. Every one catches everything: no exception crosses
// the C boundary.
#include "plx.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/config.h"
#include "lib/handles.h"
#include "lib/worker.h"
#include "memory/available.h"
#include "memory/estimate.h"
#include "session/stages.h"

static_assert(std::is_same_v<PLXProgressFn, shapewell::ProgressFn>, "progress callbacks must match");

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 62;

// A malloc'd NUL-terminated copy, for plx_string_free; NULL when memory runs out.
char* copy_text(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Hands the error text (without NUL characters) to the caller and returns NULL.
char* fail(char** error, std::string text) {
    if (error) {
        std::erase(text, '\0');
        *error = copy_text(text);
    }
    return nullptr;
}

// Straight alpha from premultiplied: c = min(255, (c * 255 + a / 2) / a) for 0 < a < 255.
void unpremultiply(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        if (a == 0 || a == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t v = (pixels[i + c] * 255u + a / 2) / a;
            pixels[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

// A session on the pixels that put(buffer, size) lays into the image's
// empty buffer (size bytes); NULL when the size is refused, memory runs out
// or `put` fails.
template <class Put>
PLXSession* new_session(uint32_t width, uint32_t height, int32_t premultiplied, Put&& put) {
    if (width == 0 || height == 0) return nullptr;
    const uint64_t pixels = uint64_t{width} * uint64_t{height};
    if (pixels >= kMaxPixels) return nullptr;
    try {
        auto image = std::make_shared<shapewell::ImageRecord>();
        image->width = width;
        image->height = height;
        if (!put(image->pixels, pixels * 4)) return nullptr;
        if (premultiplied != 0) unpremultiply(image->pixels);
        auto* session = new PLXSession;
        session->state.image = std::move(image);
        return session;
    } catch (...) {
        return nullptr;  // out of memory, or the caller's fill threw
    }
}

char* trace(PLXSession* session, const PLXConfig* config, PLXCancelToken* token, PLXProgressFn progress,
            void* context, char** error) {
    if (!session) return fail(error, "session is NULL");
    if (!config) return fail(error, "config is NULL");

    auto job = std::make_shared<plx::TraceJob>();
    job->flag = token && token->flag ? token->flag : std::make_shared<std::atomic<uint8_t>>(0);
    auto converted = plx::convert_config(*config);
    if (auto* message = std::get_if<std::string>(&converted)) return fail(error, *message);
    job->session = session;
    job->config = std::get<shapewell::session::EngineConfig>(std::move(converted));
    job->progress = progress;
    job->context = context;

    if (auto start_error = plx::run_on_worker(job)) return fail(error, *start_error);

    if (!job->svg) return fail(error, job->error_text());
    if (job->svg->find('\0') != std::string::npos) return fail(error, "output contained a NUL byte");
    char* svg = copy_text(*job->svg);
    if (!svg) return fail(error, "engine panicked: out of memory");
    return svg;
}

}  // namespace

extern "C" {

const char* plx_version(void) {
    return "1.0.0-alpha.4+plumet.3";
}

void plx_config_default(PLXConfig* config) {
    if (!config) return;
    // The engine's defaults, field by field, so padding keeps whatever the
    // caller had there. Paths are rounded to 2 decimals unless asked
    // otherwise; the engine itself leaves them unrounded.
    const shapewell::session::EngineConfig d;
    config->version = PLX_CONFIG_VERSION;
    config->clustering = d.clustering;
    config->hierarchical = d.hierarchical ? PLX_HIERARCHICAL_CUTOUT : PLX_HIERARCHICAL_STACKED;
    config->mode = d.mode;
    config->filter_speckle = static_cast<uint32_t>(d.filter_speckle);
    config->color_precision = d.color_precision;
    config->layer_difference = d.layer_difference;
    config->corner_threshold = d.corner_threshold;
    config->length_threshold = d.length_threshold;
    config->max_iterations = static_cast<uint32_t>(d.max_iterations);
    config->splice_threshold = d.splice_threshold;
    config->simplify = 0.0;  // off
    config->path_precision = 2;
    config->max_colors = 0;  // no limit
    config->optimize = d.optimize;
    config->binary_threshold = d.binary_threshold;
    config->binary_adaptive = d.binary_adaptive ? 1 : 0;
    config->adaptive_window = d.adaptive_window;
    config->adaptive_t = d.adaptive_t;
    config->watershed_detail = d.watershed_detail;
    config->fit_gradients = d.fit_gradients ? 1 : 0;
    config->gradient_stops = d.gradient_stops;
    config->merge_regions = d.merge_regions ? 1 : 0;
    config->clean_bands = d.clean_bands ? 1 : 0;
    config->group_by_fill = d.group_by_fill ? 1 : 0;
    config->shape_primitives = d.shape_primitives ? 1 : 0;
    config->output_style = d.outline ? PLX_OUTPUT_OUTLINE : PLX_OUTPUT_FILLED;
    config->upscale = d.upscale;
    config->denoise = d.denoise;
    config->input_premultiplied = 0;
    config->prescaled = d.prescaled ? 1 : 0;
}

PLXSession* plx_session_new(const uint8_t* rgba, uint32_t width, uint32_t height, int32_t premultiplied) {
    if (!rgba) return nullptr;
    // Copied in one pass: resizing first would write every byte twice. The
    // room is made first, so the end pointer is formed only for a size that
    // exists (for one that cannot, reserve throws and the answer is NULL).
    return new_session(width, height, premultiplied, [rgba](std::vector<uint8_t>& pixels, uint64_t size) {
        pixels.reserve(size);
        pixels.insert(pixels.end(), rgba, rgba + size);
        return true;
    });
}

PLXSession* plx_session_new_filled(uint32_t width, uint32_t height, int32_t premultiplied, PLXFillFn fill,
                                   void* context) {
    if (!fill) return nullptr;
    return new_session(width, height, premultiplied, [&](std::vector<uint8_t>& pixels, uint64_t size) {
        pixels.resize(size);
        return fill(context, pixels.data(), pixels.size()) == 0;
    });
}

void plx_session_single_trace(PLXSession* session) {
    if (!session) return;
    session->state.single_trace = true;
    session->state.basins.reset();
}

void plx_session_free(PLXSession* session) {
    try {
        delete session;
    } catch (...) {
    }
}

int32_t plx_session_stats(const PLXSession* session, PLXStats* stats) {
    if (!session || !stats) return 2;
    if (!session->stats) return 1;
    std::memcpy(stats, &*session->stats, sizeof(PLXStats));
    return 0;
}

char* plx_trace(PLXSession* session, const PLXConfig* config, PLXCancelToken* token, PLXProgressFn progress,
                void* progress_context, char** error) {
    if (error) *error = nullptr;
    try {
        return trace(session, config, token, progress, progress_context, error);
    } catch (const std::exception& fault) {
        try {
            return fail(error, std::string("engine panicked: ") + fault.what());
        } catch (...) {
            return nullptr;
        }
    } catch (...) {
        try {
            return fail(error, "engine panicked");
        } catch (...) {
            return nullptr;
        }
    }
}

uint64_t plx_estimate_memory(uint32_t width, uint32_t height, const PLXConfig* config) {
    if (!config) return 0;
    return plx::estimate_trace_bytes(width, height, *config);
}

uint64_t plx_memory_available(void) {
    try {
        return plx::available_memory(plx::read_memory_sources()).value_or(0);
    } catch (...) {
        return 0;
    }
}

uint64_t plx_memory_budget(void) {
    try {
        const auto available = plx::available_memory(plx::read_memory_sources());
        return available ? plx::budget_from_available(*available) : UINT64_MAX;
    } catch (...) {
        return UINT64_MAX;
    }
}

void plx_string_free(char* text) {
    std::free(text);
}

PLXCancelToken* plx_cancel_token_new(void) {
    try {
        auto* token = new PLXCancelToken;
        try {
            token->flag = std::make_shared<std::atomic<uint8_t>>(0);
        } catch (...) {
            delete token;
            return nullptr;
        }
        return token;
    } catch (...) {
        return nullptr;
    }
}

void plx_cancel_token_cancel(PLXCancelToken* token) {
    if (token && token->flag) token->flag->store(1, std::memory_order_relaxed);
}

void plx_cancel_token_free(PLXCancelToken* token) {
    try {
        delete token;
    } catch (...) {
    }
}

}  // extern "C"
