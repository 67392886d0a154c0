#pragma once

#include <functional>

class QThreadPool;

// The two pools background work runs on. Results come back to the GUI thread
// with a queued call or `QFuture::then(context, ...)`.
//
// - userInitiated: work a user waits for (image loading, traces, tool runs,
//   preview decoding and tiles).
// - utility: low-priority work (result metrics).
//
// Threading: any thread; each pool is made once and lives for the process.
namespace TaskPools {

QThreadPool* userInitiated();
QThreadPool* utility();

// Runs `job` once on `pool` (one of these two) like QThreadPool::start, but
// quitting never drops it: waitForAll runs a job no thread has begun yet.
void startNeverDropped(QThreadPool* pool, std::function<void()> job);

// Drops queued work (but for startNeverDropped's, which it runs on the
// calling thread) and waits for running work on both pools. Runs by
// itself when the application object goes, so no job outlives the GUI
// library it uses; tests whose application never goes call it at the end.
void waitForAll();

// Raises `pool`'s thread limit to at least `count` (never lowers it).
void ensureThreads(QThreadPool* pool, int count);

}  // namespace TaskPools
