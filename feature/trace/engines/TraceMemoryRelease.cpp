#include "trace/engines/TraceMemoryRelease.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// The application's allocation functions keep big blocks, and reuse the
// heaps for decoded images, while work goes on; absent where those are not
// linked in.
extern "C" [[gnu::weak]] void plumet_work_started();
extern "C" [[gnu::weak]] void plumet_work_ended();

namespace TraceMemoryRelease {
namespace {

std::mutex g_lock;
int g_working = 0;

#ifdef __GLIBC__
// While work goes on, the allocator keeps the free tops of its heaps: left
// to trim them as it frees, it hands pages back after each stage and faults
// them in again for the next, and each hand-back flushes every core the
// process runs on, which stalls the other workers of a batch.
constexpr int kWorkingTrimThreshold = 32 << 20;
constexpr int kIdleTrimThreshold = 128 << 10;  // the allocator's own default
#endif

void startWork() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kWorkingTrimThreshold);
#endif
    if (plumet_work_started) plumet_work_started();
}

void handBack() {
    if (plumet_work_ended) plumet_work_ended();
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kIdleTrimThreshold);
    malloc_trim(0);
#endif
}

}  // namespace

Work::Work() {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_working++ == 0) startWork();
}

Work::~Work() {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (--g_working == 0) handBack();
}

void releaseIfIdle() {
    const std::lock_guard<std::mutex> hold(g_lock);
    if (g_working == 0) handBack();
}

}  // namespace TraceMemoryRelease
