// Large blocks kept after release for the next array of the same size.
//
// A program that processes image after image of one size frees a large pixel array
// and asks for one of exactly that size again a moment later. Each fresh block costs
// the system a page fault and a zeroed page for every page of it (about 1.5 ms for a
// 36 MB RGB picture, as much as a whole pass of a simple kernel), and the C library
// returns blocks this large to the system at once. Arrays made for overwriting do not
// need zeroed memory, so a released block is kept here instead and handed back to
// the next request of the same byte size.
//
// Bounds, so that keeping blocks never costs more memory than it saves:
//   - only blocks of at least `MIN_BYTES` are kept (smaller ones the C library reuses
//     well on its own);
//   - at most `MAX_BLOCKS` blocks and `MAX_BYTES` bytes in all; the oldest go first;
//   - a request of a size that is not kept releases every kept block before the new
//     one is taken, so a different size never stands on top of kept memory and the
//     peak use is what it would be without keeping.
// Thread-safe and safe across fork(). In builds with the address sanitizer a kept
// block is poisoned until it is handed out again, so a read through a dangling
// pointer into it is still caught.
#pragma once

#include <cstddef>
#include <new>

namespace pictor::recycled_blocks {

inline constexpr std::size_t MIN_BYTES = std::size_t{4} << 20;
inline constexpr std::size_t MAX_BLOCKS = 4;
inline constexpr std::size_t MAX_BYTES = std::size_t{256} << 20;
// Blocks of at least `MIN_BYTES` start on a 2 MiB boundary, so that the huge pages
// advised for them cover them from their first byte (a block that started
// anywhere in a page left up to 2 MiB at its start in small pages, each a
// separate address translation for every kernel walking the block).
inline constexpr std::align_val_t BLOCK_ALIGNMENT{std::size_t{2} << 20};

// `bytes` bytes aligned for any standard type (on `BLOCK_ALIGNMENT` from `MIN_BYTES`
// up): a kept block of exactly that size if there is one, else fresh memory
// (throws std::bad_alloc as operator new does).
void* take(std::size_t bytes);

// Releases a block from `take` of `bytes` bytes: kept when the bounds allow it.
void give_back(void* block, std::size_t bytes) noexcept;

// Returns every kept block to the system.
void release_all() noexcept;

// What is kept now: number of blocks and their bytes in all.
struct Kept {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
Kept kept() noexcept;

}  // namespace pictor::recycled_blocks
