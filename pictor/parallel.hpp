// Loops the codecs may spread over threads. The codec library starts no thread of its own: a
// host with a data-parallel pool lends it here once, and a codec loop whose chunks write
// disjoint outputs runs on it; without a lent pool every loop runs on the calling thread. A
// loop's result never depends on where or in which order its chunks run.
#pragma once

#include <cstddef>
#include <functional>

namespace pictor::parallel {

using RangeBody = std::function<void(std::size_t, std::size_t)>;

// Calls body(chunk_begin, chunk_end) over [begin, end) in chunks of at most `grain` indices,
// covering every index once, and returns when all chunks are done.
using Runner = void (*)(std::size_t begin, std::size_t end, std::size_t grain, const RangeBody& body);

// Lends a pool to the codecs (nullptr takes it back). Safe to call from any thread.
void lend_runner(Runner runner) noexcept;

// The lent pool (nullptr when none), and whether there is one.
Runner lent_runner() noexcept;
bool has_runner() noexcept;

// Runs body over [begin, end) in chunks of at most `grain` indices: on the lent pool, or in
// order on the calling thread when there is none.
void for_ranges(std::size_t begin, std::size_t end, std::size_t grain, const RangeBody& body);

}  // namespace pictor::parallel
