// Replacement allocation functions that cut the page faults of big blocks.
// An array touched for the first time costs one page fault per 4 KiB, and
// faults are slow (several microseconds each on virtual machines): a trace
// of a 16-megapixel image faults in well over half a gigabyte. Blocks of
// 1 MiB and more are laid on whole huge pages and ask for transparent huge
// pages (512 times fewer faults; where huge pages are off or always on, the
// advice changes nothing); blocks from 64 KiB are faulted in by one call
// instead of page by page.
//
// Built twice. The tool (plumet_large_pages) also keeps what it frees and
// advises its heap for huge pages as it grows: a process that traces once
// and exits. The application (plumet_app_pages, PLUMET_GIVE_BACK_MEMORY)
// keeps the allocator's own heaps and their trimming: its big blocks go back
// to the system when freed, and it trims the rest after its last trace.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::size_t kHugeBlock = std::size_t{1} << 20;
constexpr std::size_t kSmallBlock = std::size_t{64} << 10;
#ifndef PLUMET_GIVE_BACK_MEMORY
// Heap growth beyond what was asked for. Steps this long leave few huge
// pages half in and half out of the heap when it grows (those fault in
// 4 KiB pages); the untouched part of a step costs no memory.
constexpr int kHeapStep = 32 << 20;

// End of the heap as last seen: everything below it is advised already.
std::atomic<std::uintptr_t> heap_end{0};

// Blocks below 1 MiB come from the heap, which a trace fills with close to
// a hundred megabytes (mostly colour cluster slots, whose memory later
// stages reuse). Each part the heap grows by is advised like the big
// blocks, so whole huge pages inside it fault as one instead of 512 times.
void advise_heap_growth(const void* block, std::size_t size) {
    std::uintptr_t known = heap_end.load(std::memory_order_relaxed);
    // Only a block reaching past the known end can have made the heap grow.
    if (reinterpret_cast<std::uintptr_t>(block) + size <= known) return;
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end <= known || !heap_end.compare_exchange_strong(known, end)) return;
    if (known == 0) return;  // before the start-up below: nothing to go by
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t begin = known & ~(kPage - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
#else
void advise_heap_growth(const void*, std::size_t) {}
#endif

// The pages of the block made present and writable up front.
void populate(void* block, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + size) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void* allocate(std::size_t size) noexcept {
    if (size == 0) size = 1;
    if (size >= kHugeBlock) {
        if (size > SIZE_MAX - kHugePage) return nullptr;  // would wrap when rounded up
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (block) {
            advise_heap_growth(block, rounded);  // some come from the heap
            madvise(block, rounded, MADV_HUGEPAGE);
        }
        return block;
    }
    void* block = std::malloc(size);
    if (block) advise_heap_growth(block, size);
    if (block && size >= kSmallBlock) populate(block, size);
    return block;
}

void* allocate_or_throw(std::size_t size) {
    while (true) {
        if (void* block = allocate(size)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

#ifndef PLUMET_GIVE_BACK_MEMORY
// One heap for every thread, smaller blocks carved from it and freed memory
// kept, so that what one stage frees the next reuses without faulting in
// fresh pages. Blocks from 1 MiB get mappings of their own (on huge pages,
// see above) that go back to the system when freed, so a long-lived process
// does not keep their padding. The heap grows in long steps (see
// kHeapStep), which cost only what gets used.
[[gnu::constructor]] void keep_freed_memory() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugeBlock));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, kHeapStep);
    heap_end = reinterpret_cast<std::uintptr_t>(sbrk(0));
}
#else
// Blocks from 1 MiB always get mappings of their own, which go back to the
// system when freed. Left to itself the allocator raises this threshold
// after the first such block is freed and then serves big blocks from its
// heaps, which keep them.
[[gnu::constructor]] void give_big_blocks_back() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugeBlock));
}
#endif

}  // namespace

void* operator new(std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate_or_throw(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate_or_throw(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
