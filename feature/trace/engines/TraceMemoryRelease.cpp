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

void handBack() {
    if (plumet_release_kept_blocks) plumet_release_kept_blocks();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace

Work::Work() {
    const std::lock_guard<std::mutex> hold(g_lock);
    ++g_working;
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
