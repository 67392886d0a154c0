#include "trace/engines/TraceMemoryRelease.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Big blocks the application's allocation functions keep while work goes
// on; absent where those are not linked in.
extern "C" [[gnu::weak]] void plumet_release_kept_blocks();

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
// Blocks from this size get mappings of their own, which cost faults and a
// flush on every core when they go: while work goes on, decoded images and
// their copies (a megabyte for a 512-pixel square) come from the heaps and
// are reused from image to image. Our own big blocks ask the allocator for
// more than 4 MiB (2 MiB aligned to 2 MiB): this does not change how they
// are got.
constexpr int kWorkingMmapThreshold = 4 << 20;
constexpr int kIdleMmapThreshold = 1 << 20;  // as the application's allocation functions set it
#endif

void startWork() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kWorkingTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kWorkingMmapThreshold);
#endif
}

void handBack() {
    if (plumet_release_kept_blocks) plumet_release_kept_blocks();
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, kIdleTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kIdleMmapThreshold);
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
