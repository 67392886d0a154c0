#include "lib/worker.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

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

// Worker stacks kept for the next trace. The C library frees a stack this
// large when its thread ends, and unmapping it interrupts every core the
// process runs on; a batch runs a trace per image on several workers at once.
class StackPool {
public:
    static constexpr size_t kKept = 16;

    // A stack with an inaccessible guard page below it, or none.
    void* take() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!free_.empty()) {
                void* stack = free_.back();
                free_.pop_back();
                return stack;
            }
        }
        const size_t guard = guard_size();
        void* block = mmap(nullptr, guard + kTraceStackSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        if (mprotect(block, guard, PROT_NONE) != 0) {
            munmap(block, guard + kTraceStackSize);
            return nullptr;
        }
        return static_cast<char*>(block) + guard;
    }

    // Only for a stack whose thread has ended.
    void give_back(void* stack) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (free_.size() < kKept) {
                free_.push_back(stack);
                return;
            }
        }
        const size_t guard = guard_size();
        munmap(static_cast<char*>(stack) - guard, guard + kTraceStackSize);
    }

private:
    static size_t guard_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

    std::mutex lock_;
    std::vector<void*> free_;
};

StackPool& stacks() {
    static StackPool* pool = new StackPool;  // never destroyed: a late worker may still give back
    return *pool;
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
    void* stack = stacks().take();
    pthread_t thread;
    int rc = stack ? pthread_attr_setstack(&attributes, stack, kTraceStackSize)
                   : pthread_attr_setstacksize(&attributes, kTraceStackSize);
    if (rc == 0) rc = pthread_create(&thread, &attributes, trace_thread_main, worker_ref.get());
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        if (stack) stacks().give_back(stack);
        return "could not start trace thread: " + system_error_text(rc);
    }
    worker_ref.release();  // the worker frees it

    // A thread that was not joined may still run on its stack: it is never reused.
    if (const int joined = pthread_join(thread, nullptr); joined != 0)
        throw std::runtime_error("failed to join thread: " + system_error_text(joined));
    if (stack) stacks().give_back(stack);
    return std::nullopt;
}

}  // namespace plx
