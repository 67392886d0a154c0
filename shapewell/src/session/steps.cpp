/*
 * Keeps one process-wide watcher pointer; the release store in watch pairs with the acquire load
 * in begin, so a trace thread sees a fully built watcher.
 */
#include "session/steps.h"

#include <atomic>

namespace shapewell::steps {
namespace {

std::atomic<Watcher*> g_watcher{nullptr};

}  // namespace

void watch(Watcher* watcher) {
    g_watcher.store(watcher, std::memory_order_release);
}

void begin(Step step, const CancelFlag& cancel) {
    if (Watcher* watcher = g_watcher.load(std::memory_order_acquire)) watcher->begun(step, cancel);
}

}  // namespace shapewell::steps
