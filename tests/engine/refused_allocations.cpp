/*
 * Replaces the global operator new with one over std::malloc that throws std::bad_alloc once a
 * per-thread flag is set, so other threads keep allocating. Under the address sanitizer the
 * replacement is left out and available() says so.
 */
#include "refused_allocations.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUMET_SANITIZED_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLUMET_SANITIZED_NEW 1
#endif

namespace {
thread_local bool refusing = false;
}

namespace refused_allocations {

#ifdef PLUMET_SANITIZED_NEW
bool available() {
    return false;
}
#else
bool available() {
    return true;
}
#endif

void refuse_on_this_thread() {
    refusing = true;
}

}  // namespace refused_allocations

#ifndef PLUMET_SANITIZED_NEW
// The default operator delete frees with std::free, so these pair with it.
void* operator new(std::size_t size) {
    if (refusing) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}
#endif
