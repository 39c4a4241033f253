// The process-wide data-parallel pool that kernels run their row loops on.
//
// The pool is created on first use with one worker per available core less one
// (the calling thread works too). Loops from several threads run at once and share
// the workers; a call made from inside a pool task runs inline on the calling
// thread, so nested calls never deadlock. After fork() the child drops the
// parent's pool (its threads do not exist there) and builds a new one on demand.
#pragma once

#include <cstddef>
#include <functional>

namespace vellum::compute::parallel {

// Calls body(chunk_begin, chunk_end) over [begin, end) in chunks of at most
// `grain` indices (0 counts as 1); every index is covered exactly once. Returns
// when all chunks are done. An exception thrown by body is rethrown here after
// the other chunks finish (the first one wins).
void parallel_for(std::size_t begin, std::size_t end, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body);

// Same, with a grain chosen so each thread gets a few chunks.
void parallel_for(std::size_t begin, std::size_t end,
                  const std::function<void(std::size_t, std::size_t)>& body);

// Threads that take part in a parallel loop: the workers plus the caller.
std::size_t thread_count();

// True while the calling thread is running a chunk of a parallel loop.
bool in_parallel_task();

}  // namespace vellum::compute::parallel
