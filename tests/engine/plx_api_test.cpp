/*
 * Exercises the C interface as a caller would and checks its contract: return codes, exact error
 * texts, ownership of returned memory and the byte layout of the config. Tests that need a trace
 * but no real image work install fake stages through run hooks, which must be set on the session
 * before the trace that uses them. A local trace helper turns one call into a flag and a text and
 * frees what came back. Some tests also look into the session's state or act from the progress
 * callback, since return values don't show what is kept or which thread does the work.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../engine/src/lib/handles.h"
#include "engine/plx_test_support.h"
#include "plx.h"
#include "refused_allocations.h"
#include "session/unsupported_stage.h"
#include "shapewell/fake_stages.h"

namespace {

using plx_test::default_config;
using plx_test::Session;

// Every byte, alpha included, is 200. The width is widened before multiplying so the size is
// computed in size_t.
Session make_session(uint32_t w = 4, uint32_t h = 4) {
    std::vector<uint8_t> pixels(size_t{w} * h * 4, 200);
    return Session(plx_session_new(pixels.data(), w, h, 0));
}

// A session whose traces run fake stages and a fake writer.
Session fake_session(fake::Kit& kit) {
    // Two 2x2 squares, red at the top left and blue at the bottom right of a 4x4 image. They are
    // appended to the kit, so passing the same kit twice would leave four regions. Whatever the
    // kit should do during the trace has to be set before this call, because its hooks are taken
    // here.
    Session s = make_session();
    kit.segmentation.width = 4;
    kit.segmentation.height = 4;
    kit.segmentation.regions.push_back(fake::square_region(0, 0, 2, {255, 0, 0, 255}));
    kit.segmentation.regions.push_back(fake::square_region(2, 2, 2, {0, 0, 255, 255}));
    plx::testing::set_run_hooks(s.get(), kit.hooks());
    return s;
}

// Outcome of one plx_trace call, with the returned texts freed.
struct Outcome {
    bool ok = false;
    std::string text;  // the SVG or the error
};

// Also checks the rule on outputs: exactly one of the SVG and the error is non-null. The text is
// copied into the outcome before plx_string_free releases it, so callers have nothing to free.
Outcome trace(PLXSession* session, const PLXConfig* config, PLXCancelToken* token = nullptr,
              PLXProgressFn progress = nullptr, void* context = nullptr) {
    char* error = reinterpret_cast<char*>(0x1);  // must be reset by the call
    char* svg = plx_trace(session, config, token, progress, context, &error);
    Outcome o;
    o.ok = svg != nullptr;
    if (svg) {
        EXPECT_EQ(error, nullptr);
        o.text = svg;
        plx_string_free(svg);
    } else {
        EXPECT_NE(error, nullptr);
        // A null or untouched marker pointer has already failed or is about to show as an empty
        // text; building a string from it would crash instead.
        if (error && error != reinterpret_cast<char*>(0x1)) o.text = error;
        plx_string_free(error);
    }
    return o;
}

// Copying the bytes avoids reading through a cast pointer, which would break the aliasing rules
// and could be misaligned.
template <class T>
T read_at(const unsigned char* bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

}  // namespace

TEST(PlxApi, VersionText) {
    EXPECT_STREQ(plx_version(), "1.0.0-alpha.4+plumet.3");
}

TEST(PlxApi, ConfigDefaultWritesEveryFieldAndNoPadding) {
    // Works on raw bytes so the test pins the offsets that callers in other languages depend on.
    // Moving, resizing or inserting a field breaks it. The 0xAB fill makes a field that was never
    // written stand out.
    unsigned char bytes[sizeof(PLXConfig)];
    std::memset(bytes, 0xAB, sizeof bytes);
    plx_config_default(reinterpret_cast<PLXConfig*>(bytes));

    EXPECT_EQ(read_at<uint32_t>(bytes, 0), 3u);
    EXPECT_EQ(bytes[4], 0);  // clustering
    EXPECT_EQ(bytes[5], 0);  // hierarchical
    EXPECT_EQ(bytes[6], 2);  // mode
    EXPECT_EQ(read_at<uint32_t>(bytes, 8), 4u);
    EXPECT_EQ(read_at<int32_t>(bytes, 12), 6);
    EXPECT_EQ(read_at<int32_t>(bytes, 16), 16);
    EXPECT_EQ(read_at<int32_t>(bytes, 20), 60);
    EXPECT_EQ(read_at<double>(bytes, 24), 4.0);
    EXPECT_EQ(read_at<uint32_t>(bytes, 32), 10u);
    EXPECT_EQ(read_at<int32_t>(bytes, 36), 45);
    EXPECT_EQ(read_at<double>(bytes, 40), 0.0);
    EXPECT_EQ(read_at<int32_t>(bytes, 48), 2);
    EXPECT_EQ(read_at<uint32_t>(bytes, 52), 0u);
    EXPECT_EQ(bytes[56], 1);    // optimize
    EXPECT_EQ(bytes[57], 128);  // binary_threshold
    EXPECT_EQ(bytes[58], 0);    // binary_adaptive
    EXPECT_EQ(read_at<uint32_t>(bytes, 60), 0u);
    EXPECT_EQ(read_at<double>(bytes, 64), 15.0);
    EXPECT_EQ(read_at<uint32_t>(bytes, 72), 128u);
    EXPECT_EQ(bytes[76], 1);  // fit_gradients
    EXPECT_EQ(read_at<uint32_t>(bytes, 80), 8u);
    EXPECT_EQ(bytes[84], 1);  // merge_regions
    EXPECT_EQ(bytes[85], 0);  // clean_bands
    EXPECT_EQ(bytes[86], 1);  // group_by_fill
    EXPECT_EQ(bytes[87], 0);  // shape_primitives
    EXPECT_EQ(bytes[88], 0);  // output_style
    EXPECT_EQ(read_at<double>(bytes, 96), 1.0);
    EXPECT_EQ(bytes[104], 0);  // denoise
    EXPECT_EQ(bytes[105], 0);  // input_premultiplied
    EXPECT_EQ(bytes[106], 0);  // prescaled

    // These gaps come from alignment: byte 7 precedes a 32-bit field at 8, bytes 89 to 95 precede
    // a double at 96, and 107 to 111 round the struct up to a multiple of 8. They must still hold
    // the fill pattern.
    std::vector<size_t> padding{7, 59, 77, 78, 79};
    for (size_t i = 89; i <= 95; ++i) padding.push_back(i);
    for (size_t i = 107; i <= 111; ++i) padding.push_back(i);
    for (size_t i : padding) EXPECT_EQ(bytes[i], 0xAB) << "padding byte " << i;

    plx_config_default(nullptr);  // ignored
}

TEST(PlxApi, TraceErrorsInTheirOrder) {
    Session session = make_session();
    // Where a case has two faults, the expected text shows which check comes first: the session
    // before the config and its version, and clustering before mode.
    struct Case {
        const char* name;
        bool with_session;
        bool with_config;
        std::function<void(PLXConfig&)> change;
        const char* error;
    };
    const std::vector<Case> cases{
        {"no session", false, true, [](PLXConfig&) {}, "session is NULL"},
        {"no session before bad config", false, true, [](PLXConfig& c) { c.version = 2; }, "session is NULL"},
        {"no config", true, false, [](PLXConfig&) {}, "config is NULL"},
        {"neither", false, false, [](PLXConfig&) {}, "session is NULL"},
        {"version 2", true, true, [](PLXConfig& c) { c.version = 2; },
         "unsupported PLXConfig version 2 (this build expects 3)"},
        {"clustering", true, true,
         [](PLXConfig& c) {
             c.clustering = 3;
             c.mode = 7;
         },
         "unknown clustering 3"},
        {"hierarchical", true, true, [](PLXConfig& c) { c.hierarchical = 2; }, "unknown hierarchical mode 2"},
        {"mode", true, true, [](PLXConfig& c) { c.mode = 3; }, "unknown fit mode 3"},
    };
    for (const Case& k : cases) {
        // A fresh default for each case, so one change can't leak into the next.
        PLXConfig config = default_config();
        k.change(config);
        PLXSession* s = k.with_session ? session.get() : nullptr;
        const PLXConfig* c = k.with_config ? &config : nullptr;
        const Outcome o = trace(s, c);
        EXPECT_FALSE(o.ok) << k.name;
        EXPECT_EQ(o.text, k.error) << k.name;
        // Without an error pointer the text is dropped; nothing leaks (checked by the sanitizer build).
        EXPECT_EQ(plx_trace(s, c, nullptr, nullptr, nullptr, nullptr), nullptr) << k.name;
    }
    // Code 1 means no trace has succeeded yet, so the refused calls left no statistics behind.
    PLXStats stats;
    EXPECT_EQ(plx_session_stats(session.get(), &stats), 1);
}

TEST(PlxApi, SessionNewRefusesBadImages) {
    const uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(plx_session_new(nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(plx_session_new(pixel, 0, 1, 0), nullptr);
    EXPECT_EQ(plx_session_new(pixel, 1, 0, 0), nullptr);
    // At 4 bytes a pixel this is 2^64 bytes, which wraps to 0 in 64 bits, so the size has to be
    // refused before it is multiplied out. The source holds a single pixel, so reading on would
    // also run past its end.
    EXPECT_EQ(plx_session_new(pixel, 1u << 31, 1u << 31, 0), nullptr);  // 2^62 pixels
    EXPECT_EQ(plx_session_new(pixel, 4294967295u, 4294967295u, 1), nullptr);
    // Just below the limit the copy cannot be made: NULL, not a crash.
    EXPECT_EQ(plx_session_new(pixel, 1u << 31, (1u << 31) - 1, 0), nullptr);
    plx_session_free(nullptr);
}

TEST(PlxApi, SessionCopiesAndUnpremultiplies) {
    struct Case {
        std::vector<uint8_t> in;
        int32_t premultiplied;
        std::vector<uint8_t> out;
    };
    // Each colour becomes c * 255 / alpha, rounded and capped at 255: 64 * 255 / 128 = 127.5 gives
    // 128, 100 gives 199, and 200 would give 398 and is capped. Alpha 0 leaves the colour alone,
    // as there is nothing to divide by, and alpha 255 changes nothing.
    const std::vector<Case> cases{
        {{64, 0, 0, 128}, 1, {128, 0, 0, 128}},  {{200, 100, 3, 128}, 1, {255, 199, 6, 128}},
        {{1, 0, 7, 1}, 1, {255, 0, 255, 1}},     {{9, 8, 7, 0}, 1, {9, 8, 7, 0}},
        {{9, 8, 7, 255}, 1, {9, 8, 7, 255}},     {{64, 0, 0, 128}, 0, {64, 0, 0, 128}},
        {{64, 0, 0, 128}, -7, {128, 0, 0, 128}},  // any non-zero value
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = c.in;
        Session s(plx_session_new(buffer.data(), 1, 1, c.premultiplied));
        ASSERT_TRUE(s);
        buffer.assign(4, 0);  // the session has its own copy
        // Read straight from the session's state, since a trace would show the colours only
        // indirectly.
        EXPECT_EQ(s->state.image->pixels, c.out);
        EXPECT_EQ(s->state.image->width, 1u);
    }
}

// The filled form writes in place what plx_session_new would have copied,
// refuses the same sizes without calling fill, and makes nothing when fill
// gives up.
TEST(PlxApi, SessionFilledInPlace) {
    // Carries the pixels to write and the result to return into the callback, and what the
    // callback saw back out.
    struct Fill {
        std::vector<uint8_t> pixels;
        int32_t result = 0;
        int calls = 0;
        uint64_t size = 0;
        bool zeroed = true;
    };
    // The lambda captures nothing so that it converts to a plain C function pointer; its state
    // travels through context.
    const PLXFillFn write = [](void* context, uint8_t* rgba, uint64_t size) -> int32_t {
        auto* f = static_cast<Fill*>(context);
        ++f->calls;
        f->size = size;
        // Has to run before the copy below, which overwrites the bytes being checked. One non-zero
        // byte turns the flag off for good.
        for (uint64_t i = 0; i < size; ++i) f->zeroed = f->zeroed && rgba[i] == 0;
        // Takes the smaller size so that a wrong size from the engine shows up as a failed check,
        // not as an overrun.
        std::memcpy(rgba, f->pixels.data(), std::min<uint64_t>(size, f->pixels.size()));
        return f->result;
    };

    // Two pixels, 8 bytes. The first is half transparent and is converted after the fill, 64 to
    // 128; the second is opaque and stays as written.
    Fill ok{{64, 0, 0, 128, 1, 2, 3, 255}};
    Session premultiplied(plx_session_new_filled(2, 1, 1, write, &ok));
    ASSERT_TRUE(premultiplied);
    EXPECT_EQ(ok.calls, 1);
    EXPECT_EQ(ok.size, 8u);
    EXPECT_TRUE(ok.zeroed);
    EXPECT_EQ(premultiplied->state.image->pixels, (std::vector<uint8_t>{128, 0, 0, 128, 1, 2, 3, 255}));
    EXPECT_EQ(premultiplied->state.image->width, 2u);
    EXPECT_EQ(premultiplied->state.image->height, 1u);
    const PLXConfig config = default_config();
    EXPECT_TRUE(trace(premultiplied.get(), &config).ok);

    // A non-zero result means the callback gave up: it was called once, yet no session comes back.
    Fill refused{{1, 2, 3, 4}, 1};
    EXPECT_EQ(plx_session_new_filled(1, 1, 0, write, &refused), nullptr);
    EXPECT_EQ(refused.calls, 1);

    // Shared by the refusals below, so the single count at the end proves that none of them
    // reached the callback.
    Fill never{{1, 2, 3, 4}};
    EXPECT_EQ(plx_session_new_filled(1, 1, 0, nullptr, &never), nullptr);
    EXPECT_EQ(plx_session_new_filled(0, 1, 0, write, &never), nullptr);
    EXPECT_EQ(plx_session_new_filled(1, 0, 0, write, &never), nullptr);
    EXPECT_EQ(plx_session_new_filled(1u << 31, 1u << 31, 0, write, &never), nullptr);        // 2^62 pixels
    EXPECT_EQ(plx_session_new_filled(1u << 31, (1u << 31) - 1, 0, write, &never), nullptr);  // no memory
    EXPECT_EQ(never.calls, 0);

    // The exception must stop inside the interface, because a C caller can't catch it; it counts
    // as giving up.
    const PLXFillFn throwing = [](void*, uint8_t*, uint64_t) -> int32_t {
        throw std::runtime_error("decoder");
    };
    EXPECT_EQ(plx_session_new_filled(1, 1, 0, throwing, nullptr), nullptr);
}

// A single-trace session gives the SVG a keeping session gives, keeps no
// basins or segmentations after the trace, and traces again; NULL is ignored.
TEST(PlxApi, SingleTraceSessionKeepsNothing) {
    std::vector<uint8_t> pixels(12 * 10 * 4, 230);
    // Lowers green to 30 where x >= 5 and y >= 3, a 7x7 block in the lower right corner, so there
    // are two areas to segment. Index i counts pixels, and i * 4 + 1 is the green byte.
    for (size_t i = 0; i < 12 * 10; ++i)
        if (i % 12 >= 5 && i / 12 >= 3) pixels[i * 4 + 1] = 30;
    for (uint8_t clustering : {uint8_t{PLX_CLUSTERING_WATERSHED}, uint8_t{PLX_CLUSTERING_COLOR}}) {
        SCOPED_TRACE(int(clustering));
        PLXConfig config = default_config();
        config.clustering = clustering;
        Session keeping(plx_session_new(pixels.data(), 12, 10, 0));
        Session once(plx_session_new(pixels.data(), 12, 10, 0));
        ASSERT_TRUE(keeping && once);
        const Outcome reference = trace(keeping.get(), &config);
        ASSERT_TRUE(reference.ok) << reference.text;
        // Shows that an ordinary session does keep its segmentation; without this the checks for
        // empty state below would prove little.
        EXPECT_TRUE(keeping->state.segmentation.has_value());
        plx_session_single_trace(once.get());
        // The second round has no kept results to start from, so it must rebuild everything and
        // still give the same text.
        for (int round = 0; round < 2; ++round) {
            const Outcome t = trace(once.get(), &config);
            ASSERT_TRUE(t.ok) << t.text;
            EXPECT_EQ(t.text, reference.text);
            EXPECT_FALSE(once->state.basins);
            EXPECT_FALSE(once->state.segmentation.has_value());
            EXPECT_FALSE(once->state.region_passes.has_value());
        }
    }
    plx_session_single_trace(nullptr);
}

TEST(PlxApi, StatsCodes) {
    Session s = make_session();
    PLXStats stats;
    // Code 2 is for a null argument, 1 for a session without a successful trace, and 0 means the
    // struct was filled.
    EXPECT_EQ(plx_session_stats(nullptr, &stats), 2);
    EXPECT_EQ(plx_session_stats(s.get(), nullptr), 2);
    EXPECT_EQ(plx_session_stats(s.get(), &stats), 1);
}

TEST(PlxApi, SuccessfulTraceStoresStatistics) {
    fake::Kit kit;
    Session s = fake_session(kit);
    const PLXConfig config = default_config();
    const Outcome o = trace(s.get(), &config);
    ASSERT_TRUE(o.ok) << o.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(o.text.rfind("<svg width=\"4\" height=\"4\">", 0), 0u);
    PLXStats stats;
    // The fill pattern makes a field that the call forgot to write fail its check.
    std::memset(&stats, 0xCD, sizeof stats);
    ASSERT_EQ(plx_session_stats(s.get(), &stats), 0);
    EXPECT_EQ(stats.paths, 2u);
    EXPECT_EQ(stats.subpaths, 2u);
    EXPECT_EQ(stats.fills, 1u);
    EXPECT_EQ(stats.gradients, 0u);
    EXPECT_EQ(stats.nodes, 6u);
    EXPECT_EQ(stats.width, 4u);
    EXPECT_EQ(stats.height, 4u);
    EXPECT_GE(stats.milliseconds, 0.0);
}

// Covers both starting points: a session with no statistics must still have none after a cancelled
// trace, and one with statistics must keep those of its last success.
TEST(PlxApi, CancelledTokenBeforeTheTraceKeepsStatistics) {
    fake::Kit kit;
    Session s = fake_session(kit);
    const PLXConfig config = default_config();
    PLXCancelToken* token = plx_cancel_token_new();
    ASSERT_NE(token, nullptr);
    plx_cancel_token_cancel(token);

    EXPECT_EQ(trace(s.get(), &config, token).text, "cancelled");
    PLXStats stats;
    EXPECT_EQ(plx_session_stats(s.get(), &stats), 1);

    ASSERT_TRUE(trace(s.get(), &config).ok);
    PLXStats before;
    ASSERT_EQ(plx_session_stats(s.get(), &before), 0);
    PLXConfig changed = config;
    changed.layer_difference = 3;  // not cached: the front end sees the flag
    // The same token is still cancelled from before; cancelling is not undone by a trace that
    // ended.
    EXPECT_EQ(trace(s.get(), &changed, token).text, "cancelled");
    ASSERT_EQ(plx_session_stats(s.get(), &stats), 0);
    EXPECT_EQ(std::memcmp(&stats, &before, sizeof stats), 0);
    plx_cancel_token_free(token);
    plx_cancel_token_cancel(nullptr);
    plx_cancel_token_free(nullptr);
}

namespace {

// Records from inside the progress callback what can be seen only on the thread that runs the
// trace. The test reads it after plx_trace has returned.
struct WorkerProbe {
    std::string thread_name;
    size_t stack_size = 0;
    void* stack_address = nullptr;
    std::vector<std::pair<int, float>> reports;
    PLXCancelToken* token_to_cancel = nullptr;

    // Static, so it can be passed as a C callback; the probe itself arrives as context.
    static void on_progress(void* context, uint8_t phase, float fraction) {
        auto* probe = static_cast<WorkerProbe*>(context);
        probe->reports.emplace_back(phase, fraction);
        // An empty name marks the first report, so the thread is examined once and not on each
        // report.
        if (probe->thread_name.empty()) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            probe->thread_name = name;
            pthread_attr_t attr;
            // Asks the running thread for its real attributes. The address obtained is the lowest
            // one of the stack, and the attribute object has to be destroyed after use.
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstack(&attr, &probe->stack_address, &probe->stack_size);
                pthread_attr_destroy(&attr);
            }
        }
        if (probe->token_to_cancel) {
            // From the worker thread, mid-trace: cancel, then drop the token.
            plx_cancel_token_cancel(probe->token_to_cancel);
            // The trace is still running here, so the engine can't depend on the caller's token
            // staying alive. Clearing the pointer afterwards keeps later reports from freeing it
            // twice.
            plx_cancel_token_free(probe->token_to_cancel);
            probe->token_to_cancel = nullptr;
        }
    }
};

}  // namespace

TEST(PlxApi, TraceRunsOnTheNamedWorkerWithItsStack) {
    fake::Kit kit;
    Session s = fake_session(kit);
    const PLXConfig config = default_config();
    WorkerProbe probe;
    ASSERT_TRUE(trace(s.get(), &config, nullptr, &WorkerProbe::on_progress, &probe).ok);
    EXPECT_EQ(probe.thread_name, "plumet-trace");
    // The range leaves less than 1 MiB for what the platform may add to the requested 64 MiB.
    EXPECT_GE(probe.stack_size, size_t{64} * 1024 * 1024);
    EXPECT_LT(probe.stack_size, size_t{65} * 1024 * 1024);
    ASSERT_FALSE(probe.reports.empty());
    EXPECT_EQ(probe.reports.front(), std::make_pair(0, 0.5f));
    EXPECT_EQ(probe.reports.back(), std::make_pair(3, 1.0f));
    // Phase 1 must not be reported in this setup, so a caller sees a gap in the phase numbers.
    for (const auto& r : probe.reports) EXPECT_NE(r.first, 1);
}

TEST(PlxApi, TheWorkerStackIsKeptForTheNextTrace) {
    fake::Kit kit;
    Session s = fake_session(kit);
    const PLXConfig config = default_config();
    WorkerProbe first, second;
    ASSERT_TRUE(trace(s.get(), &config, nullptr, &WorkerProbe::on_progress, &first).ok);
    // Without an address, the checks below would compare two nulls and pass for nothing.
    ASSERT_NE(first.stack_address, nullptr);
    // Still mapped once its thread has ended (mincore fails on unmapped memory).
    unsigned char resident = 0;
    // Only the return value counts; whether the page is resident doesn't matter. The call needs a
    // page-aligned address, which the low end of the stack is.
    EXPECT_EQ(mincore(first.stack_address, static_cast<size_t>(sysconf(_SC_PAGESIZE)), &resident), 0);
    ASSERT_TRUE(trace(s.get(), &config, nullptr, &WorkerProbe::on_progress, &second).ok);
    // The same address and size on the second trace show that the stack was used again and not
    // replaced.
    EXPECT_EQ(second.stack_address, first.stack_address);
    EXPECT_EQ(second.stack_size, first.stack_size);
}

TEST(PlxApi, CancelAndFreeTokenDuringTheTrace) {
    fake::Kit kit;
    Session s = fake_session(kit);
    const PLXConfig config = default_config();
    WorkerProbe probe;
    probe.token_to_cancel = plx_cancel_token_new();
    // The callback frees this token during the call, so it must not be used or freed afterwards.
    EXPECT_EQ(trace(s.get(), &config, probe.token_to_cancel, &WorkerProbe::on_progress, &probe).text,
              "cancelled");
    // Cleared only by the callback, so this proves that the cancel came from the worker and not
    // from elsewhere.
    EXPECT_EQ(probe.token_to_cancel, nullptr);
    // The session stays usable.
    EXPECT_TRUE(trace(s.get(), &config).ok);
}

TEST(PlxApi, FaultsBecomeEnginePanicked) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        std::string error;
    };
    // The faults are thrown inside a stage. A standard exception adds its own message, a thrown
    // int has none and gives the bare text, and a missing stage is reported as unsupported instead
    // of as a panic.
    const std::vector<Case> cases{
        {"runtime error", [] { throw std::runtime_error("boom"); }, "engine panicked: boom"},
        {"out of memory", [] { throw std::bad_alloc(); }, "engine panicked: std::bad_alloc"},
        {"no message", [] { throw 42; }, "engine panicked"},
        {"missing stage", [] { throw shapewell::session::UnsupportedStage("HiddenPass"); },
         "unsupported: HiddenPass"},
    };
    for (const Case& c : cases) {
        fake::Kit kit;
        // Set before fake_session, which takes the hooks from the kit.
        kit.during_tidy = c.fault;
        Session s = fake_session(kit);
        const PLXConfig config = default_config();
        const Outcome o = trace(s.get(), &config);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.text, c.error) << c.name;
        PLXStats stats;
        EXPECT_EQ(plx_session_stats(s.get(), &stats), 1) << c.name;
        // The same fault with no error pointer: the text has nowhere to go, and the call must
        // still return null normally.
        EXPECT_EQ(plx_trace(s.get(), &config, nullptr, nullptr, nullptr, nullptr), nullptr) << c.name;
    }
}

// The guard's own text needs memory; when there is none left it falls back
// to the fixed text instead of ending the process.
TEST(PlxApi, FaultGuardSurvivesRunningOutOfMemory) {
    if (!refused_allocations::available()) GTEST_SKIP() << "operator new is the sanitizer's here";
    fake::Kit kit;
    kit.during_tidy = [] {
        // Built before allocations are refused, because its message needs the heap itself. The
        // refusal covers only the thread running the stage, so the test's own thread can still
        // allocate.
        const std::runtime_error fault("a message long enough to need the heap");
        refused_allocations::refuse_on_this_thread();
        throw fault;
    };
    Session s = fake_session(kit);
    const PLXConfig config = default_config();
    EXPECT_EQ(trace(s.get(), &config).text, "engine panicked");
    // The session stays usable.
    kit.during_tidy = nullptr;
    // Installs the hooks again so that the next trace runs without the fault.
    plx::testing::set_run_hooks(s.get(), kit.hooks());
    EXPECT_TRUE(trace(s.get(), &config).ok);
}

TEST(PlxApi, OutputWithNulByteIsAnError) {
    fake::Kit kit;
    Session s = fake_session(kit);
    shapewell::session::RunHooks hooks = kit.hooks();
    // The length is explicit because a plain C string would end at the NUL: 5 characters, the NUL
    // and 6 more make 12.
    hooks.write_document = [](const shapewell::svg::SvgOptions&, const shapewell::ir::Document&) {
        return std::string("<svg>\0</svg>", 12);
    };
    plx::testing::set_run_hooks(s.get(), hooks);
    const PLXConfig config = default_config();
    // A caller reading a C string would see only the part before the NUL, so the trace fails
    // instead of handing over a cut SVG.
    EXPECT_EQ(trace(s.get(), &config).text, "output contained a NUL byte");
}

namespace {

// Fails from both entry points, so the outcome doesn't depend on which one the session calls.
class FailingFrontend final : public shapewell::Frontend {
public:
    shapewell::StageInfo info() const override { return {"FailingFrontend", {}}; }
    shapewell::Result<shapewell::Segmentation> segment(const shapewell::ImageRecord&) override {
        return error();
    }
    shapewell::Result<shapewell::Segmentation> segment_reporting(const shapewell::ImageRecord&,
                                                                 const shapewell::CancelFlag&,
                                                                 const shapewell::StageProgress&) override {
        return error();
    }

private:
    // Three letters, a NUL and four letters, 8 bytes; the explicit length keeps the part after the
    // NUL.
    static shapewell::TraceError error() { return shapewell::TraceError::other(std::string("bad\0text", 8)); }
};

}  // namespace

TEST(PlxApi, ErrorTextsCarryNoNul) {
    fake::Kit kit;
    Session s = fake_session(kit);
    shapewell::session::RunHooks hooks = kit.hooks();
    // Captures its own copy of the kit, builds the fake pipeline from it and replaces only the
    // front end.
    hooks.build_pipeline = [kit](const shapewell::session::EngineConfig& c) {
        shapewell::session::Pipeline p = kit.build(c);
        p.frontend = std::make_unique<FailingFrontend>();
        return p;
    };
    plx::testing::set_run_hooks(s.get(), hooks);
    const PLXConfig config = default_config();
    // In an error text the NUL is removed and the rest kept, giving the whole message instead of
    // just "bad". An SVG with a NUL is refused outright.
    EXPECT_EQ(trace(s.get(), &config).text, "badtext");
}

TEST(PlxApi, RealWriterOutputIsCounted) {
    fake::Kit kit;
    Session s = fake_session(kit);
    shapewell::session::RunHooks hooks = kit.hooks();
    // With no writer hook the trace uses the engine's own SVG writer, while the stages before it
    // stay fake. This checks that the statistics also fit real output, not just the fake writer's
    // text.
    hooks.write_document = nullptr;
    plx::testing::set_run_hooks(s.get(), hooks);
    const PLXConfig config = default_config();
    const Outcome o = trace(s.get(), &config);
    ASSERT_TRUE(o.ok) << o.text;
    PLXStats stats;
    ASSERT_EQ(plx_session_stats(s.get(), &stats), 0);
    EXPECT_EQ(stats.width, 4u) << o.text;
    EXPECT_EQ(stats.height, 4u);
    EXPECT_EQ(stats.subpaths, 2u) << o.text;
    EXPECT_EQ(stats.fills, 1u) << o.text;
}
