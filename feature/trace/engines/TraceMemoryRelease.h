#pragma once

// Hands the memory traces freed back to the system once tracing work ends.
// A trace frees hundreds of megabytes of intermediate buffers; the
// allocator keeps what it can reuse (small blocks in its per-thread heaps),
// which suits a burst of traces but not a desktop process left open after
// them.
//
// Threading: any thread.
namespace TraceMemoryRelease {

// Marks work in progress for its lifetime: a trace, a batch run. When the
// last one ends, freed memory goes back.
class Work final {
public:
    Work();
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

// Hands freed memory back now unless work is in progress (after cached
// sessions were let go of).
void releaseIfIdle();

}  // namespace TraceMemoryRelease
