#pragma once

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

// Drops queued work and waits for running work on both pools. Runs by
// itself when the application object goes, so no job outlives the GUI
// library it uses; tests whose application never goes call it at the end.
void waitForAll();

// Raises `pool`'s thread limit to at least `count` (never lowers it).
void ensureThreads(QThreadPool* pool, int count);

}  // namespace TaskPools
