#include "lib/worker.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "session/run.h"
#include "stats/stats.h"

namespace plx {
namespace {

std::string system_error_text(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? text : "unknown error";
}

PLXStats stats_of(const std::string& svg, double milliseconds) {
    const stats::SvgCounts c = stats::scan(svg);
    PLXStats s;
    std::memset(&s, 0, sizeof s);
    s.paths = c.paths;
    s.subpaths = c.subpaths;
    s.fills = c.fills;
    s.gradients = c.gradients;
    s.nodes = c.nodes;
    s.width = c.width;
    s.height = c.height;
    s.milliseconds = milliseconds;
    return s;
}

// The trace itself. Statistics change only when it succeeds.
void trace(TraceJob& job) {
    namespace session = shapewell::session;
    const shapewell::CancelFlag cancel(job.flag.get());
    const shapewell::StageProgress progress(job.progress, job.context);
    auto result = session::run(job.session->state, job.config, cancel, progress, job.session->hooks);
    if (!result) {
        job.error = session::error_text(result.error());
        return;
    }
    session::TraceOutput output = result.take();
    PLXStats stats = stats_of(output.svg, 0.0);
    stats.milliseconds = session::elapsed_ms(output.started, session::trace_clock_now());
    job.session->stats = stats;
    job.svg = std::move(output.svg);
}

constexpr const char* kPanicked = "engine panicked";

// The fault's text when it can be built; the fixed text when building it
// fails, since a throw here would end the process.
void record_fault(TraceJob& job, const char* message) noexcept {
    try {
        if (message)
            job.error = std::string(kPanicked) + ": " + message;
        else
            job.error = kPanicked;
    } catch (...) {
        job.fixed_error = kPanicked;
    }
}

// Fault guard: nothing unwinds past the worker, not even from the handlers.
void trace_worker(TraceJob& job) noexcept {
    try {
        trace(job);
    } catch (const std::exception& fault) {
        record_fault(job, fault.what());
    } catch (...) {
        record_fault(job, nullptr);
    }
}

void* trace_thread_main(void* arg) {
    // The worker owns one reference to the job, so the job outlives a caller
    // that could not join.
    std::unique_ptr<std::shared_ptr<TraceJob>> job(static_cast<std::shared_ptr<TraceJob>*>(arg));
    pthread_setname_np(pthread_self(), kTraceThreadName);
    trace_worker(**job);
    (*job)->flag.reset();
    return nullptr;
}

}  // namespace

const std::string& TraceJob::error_text() const {
    static const std::string fixed = kPanicked;
    return fixed_error ? fixed : error;
}

std::optional<std::string> run_on_worker(const std::shared_ptr<TraceJob>& job) {
    pthread_attr_t attributes;
    if (const int rc = pthread_attr_init(&attributes); rc != 0)
        return "could not start trace thread: " + system_error_text(rc);
    auto worker_ref = std::make_unique<std::shared_ptr<TraceJob>>(job);
    pthread_t thread;
    int rc = pthread_attr_setstacksize(&attributes, kTraceStackSize);
    if (rc == 0) rc = pthread_create(&thread, &attributes, trace_thread_main, worker_ref.get());
    pthread_attr_destroy(&attributes);
    if (rc != 0) return "could not start trace thread: " + system_error_text(rc);
    worker_ref.release();  // the worker frees it

    if (const int joined = pthread_join(thread, nullptr); joined != 0)
        throw std::runtime_error("failed to join thread: " + system_error_text(joined));
    return std::nullopt;
}

}  // namespace plx
