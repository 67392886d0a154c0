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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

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

#ifdef PLUMET_GIVE_BACK_MEMORY
// Big blocks freed while work goes on, kept for the next big block of about
// their size: a fresh mapping costs faults, zeroing by the kernel and, when
// unmapped, a flush on every core the process runs on, and those serialise
// the workers of a batch. The application hands them all back once its
// last trace ends (plumet_work_ended). Kept blocks never take the
// process past the most its big blocks in use ever held: a block mapped
// afresh first hands back kept ones as far as needed.
// A batch of eight workers frees a few hundred megabytes of such blocks at
// a time; what is kept beyond that never outgrows the process's own peak.
constexpr std::size_t kKeptBlockMax = std::size_t{64} << 20;
constexpr std::size_t kKeptTotal = std::size_t{1} << 30;
constexpr int kKeptSlots = 128;

struct Kept {
    void* block = nullptr;
    std::size_t size = 0;
};

std::mutex kept_lock;
Kept kept[kKeptSlots];
std::size_t kept_total = 0;
std::size_t big_in_use = 0;  // usable bytes of big blocks handed out
std::size_t big_in_use_peak = 0;

void count_in_use(std::size_t size) {
    big_in_use += size;
    big_in_use_peak = std::max(big_in_use_peak, big_in_use);
}

// The smallest kept block that holds `size`, if it wastes at most about a
// quarter of it. A bigger one too when a fresh mapping would first have to
// free kept blocks to stay below the peak: freeing a kept block only to map
// and fault in another no bigger gains nothing, and with the workers of a
// batch it would happen at nearly every block whose size differs a little
// from the ones before.
void* take_kept(std::size_t size) {
    const std::lock_guard<std::mutex> hold(kept_lock);
    int best = -1;
    for (int i = 0; i < kKeptSlots; ++i) {
        const Kept& k = kept[i];
        if (k.block && k.size >= size && (best < 0 || k.size < kept[best].size)) best = i;
    }
    if (best < 0) return nullptr;
    const bool tight = kept[best].size - size <= size / 4 + kHugePage;
    if (!tight && big_in_use + kept_total + size <= big_in_use_peak) return nullptr;
    kept_total -= kept[best].size;
    count_in_use(kept[best].size);
    return std::exchange(kept[best], Kept{}).block;
}

// Before mapping `size` bytes afresh: frees kept blocks, largest first,
// while they would take the process past its peak.
void make_room(std::size_t size) {
    Kept out[kKeptSlots];
    int n = 0;
    {
        const std::lock_guard<std::mutex> hold(kept_lock);
        while (kept_total > 0 && big_in_use + kept_total + size > big_in_use_peak) {
            int largest = -1;
            for (int i = 0; i < kKeptSlots; ++i)
                if (kept[i].block && (largest < 0 || kept[i].size > kept[largest].size)) largest = i;
            kept_total -= kept[largest].size;
            out[n++] = std::exchange(kept[largest], Kept{});
        }
    }
    for (int i = 0; i < n; ++i) std::free(out[i].block);
}

void mapped(void* block) {
    const std::size_t size = malloc_usable_size(block);
    const std::lock_guard<std::mutex> hold(kept_lock);
    count_in_use(size);
}

bool keep(void* block) {
    const std::size_t size = malloc_usable_size(block);
    if (size < kHugeBlock) return false;
    const std::lock_guard<std::mutex> hold(kept_lock);
    big_in_use -= std::min(big_in_use, size);
    if (size > kKeptBlockMax || kept_total + size > kKeptTotal) return false;
    for (Kept& k : kept) {
        if (k.block) continue;
        k = {block, size};
        kept_total += size;
        return true;
    }
    return false;
}
#else
void* take_kept(std::size_t) {
    return nullptr;
}
void make_room(std::size_t) {}
void mapped(void*) {}
bool keep(void*) {
    return false;
}
#endif

void release(void* block) noexcept {
    if (block && keep(block)) return;
    std::free(block);
}

void* allocate(std::size_t size) noexcept {
    if (size == 0) size = 1;
    if (size >= kHugeBlock) {
        if (size > SIZE_MAX - kHugePage) return nullptr;  // would wrap when rounded up
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        if (void* again = take_kept(rounded)) return again;
        make_room(rounded);
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (block) {
            mapped(block);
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
// At most two heaps per core: left to itself the allocator opens up to
// eight per core for a batch's threads (its workers, their trace threads,
// the pools), and each heap keeps the free top it had after the work, which
// trimming does not reach. One per core would make the workers of a full
// batch share heaps and slow down.
[[gnu::constructor]] void give_big_blocks_back() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugeBlock));
    if (const long cores = sysconf(_SC_NPROCESSORS_ONLN); cores > 0)
        mallopt(M_ARENA_MAX, static_cast<int>(std::min(2 * cores, 1024L)));
}
#endif

}  // namespace

#ifdef PLUMET_GIVE_BACK_MEMORY
// While work goes on, blocks under 4 MiB (decoded images and their copies,
// a megabyte for a 512-pixel square) come from the heaps and are reused from
// image to image, instead of each getting a mapping of its own, faulted in
// and unmapped (a flush on every core) per image. Big blocks of our own ask
// for more (2 MiB aligned to 2 MiB), so how they are got does not change.
extern "C" void plumet_work_started() {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

// The last work has ended: kept blocks go back, and blocks from 1 MiB get
// mappings of their own again.
extern "C" void plumet_work_ended() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugeBlock));
    Kept out[kKeptSlots];
    {
        const std::lock_guard<std::mutex> hold(kept_lock);
        for (int i = 0; i < kKeptSlots; ++i) out[i] = std::exchange(kept[i], Kept{});
        kept_total = 0;
    }
    for (const Kept& k : out) std::free(k.block);
}
#endif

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
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
