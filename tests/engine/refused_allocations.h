// Lets a test make operator new fail on the calling thread, to show that a
// path survives running out of memory. Not available under the sanitizers,
// which bring their own operator new.
#pragma once

namespace refused_allocations {

// Whether this build replaces operator new (and the switch below works).
bool available();

// From now until the calling thread ends, every operator new on it throws
// std::bad_alloc.
void refuse_on_this_thread();

}  // namespace refused_allocations
