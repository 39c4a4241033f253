// The octree quantiser of RGBA GIF frames: 256 palette entries from colour cubes.
//
// A fine cube of 8,192 buckets (3 bits of red, 4 of green, 3 of blue, 3 of alpha) and a coarse
// cube of 256 (2 bits each). The most populated fine buckets become entries of their own; what
// they leave behind in the coarse cube becomes the rest. Which buckets are "the most populated"
// depends on how buckets of equal count are ordered, so the buckets are sorted with one fixed
// quicksort (`apple_qsort_buckets`) whose handling of equal keys is part of the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::octree {

// Sums of a cell's pixels (saturating). In a lookup cube `count` holds an entry number instead.
struct OctreeBucket {
    std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
    std::uint32_t count = 0;
    friend bool operator==(const OctreeBucket&, const OctreeBucket&) = default;
};

// R | G << 8 | B << 16 | A << 24 of the bucket's mean (each channel truncated); 0 when empty.
std::uint32_t average_color(const OctreeBucket& bucket) noexcept;

struct OctreeCube {
    std::vector<OctreeBucket> buckets;
    std::array<std::uint32_t, 4> bits{};   // R, G, B, A
    std::array<std::uint64_t, 4> size{};   // 2^bits
    std::array<std::uint32_t, 4> shift{};  // R = bits G + B + A, G = B + A, B = A, A = 0

    // An empty cube with these bits per channel (each at most 8).
    static OctreeCube with_bits(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);

    // The cell of a colour packed as R | G << 8 | B << 16 | A << 24.
    std::size_t cell_of(std::uint32_t rgba) const noexcept;
    void add_color(std::uint32_t rgba) noexcept;
};

// A cube with other bits per channel: coarser cells sum their children, finer cells copy their
// parent. With a token, one check per 1,024 cells (not before the first).
std::expected<OctreeCube, error::CodecError> copy_octree_cube(const OctreeCube& cube, std::uint32_t r, std::uint32_t g,
                                                              std::uint32_t b, std::uint32_t a,
                                                              const WorkBudgetToken* token);

// What one sort did; filled when a caller asks (tests use it to see which path a range took).
struct SortTrace {
    std::uint64_t comparisons = 0;
    std::uint64_t swaps = 0;
    std::uint64_t medians = 0;     // median-of-three calls
    std::uint64_t partitions = 0;  // three-way partitions
};

// Largest count first; the quicksort with median-of-three (ninther above 40 buckets), a
// three-way partition, an insertion sort below 8 buckets and an early insertion-sort attempt
// after a partition that moved nothing. With a token, a check whenever the shared count of
// comparison steps and swaps reaches a multiple of 1,024.
std::expected<void, error::CodecError> apple_qsort_buckets(std::span<OctreeBucket> buckets,
                                                           const WorkBudgetToken* token = nullptr,
                                                           SortTrace* trace = nullptr);

// A sorted copy.
std::expected<std::vector<OctreeBucket>, error::CodecError> sorted_octree_buckets(std::span<const OctreeBucket> buckets,
                                                                                  const WorkBudgetToken* token);

// Takes each non-empty bucket's sums and count out of the cube cell of its average colour
// (saturating at 0).
void subtract_octree_buckets(OctreeCube& cube, std::span<const OctreeBucket> buckets) noexcept;

// For i from end - 1 down to start, the cell of bucket i's average colour gets entry number i;
// smaller i wins a shared cell. With a token, one check per 1,024 buckets.
std::expected<void, error::CodecError> add_octree_lookup(OctreeCube& cube, std::span<const OctreeBucket> buckets,
                                                         std::size_t end, std::size_t start,
                                                         const WorkBudgetToken* token);

struct OctreeResult {
    std::array<std::uint32_t, 256> palette{};  // RGBA packed as above
    std::vector<std::uint8_t> indices;         // one per pixel
};

// `rgba` holds four bytes a pixel; a trailing partial pixel is ignored.
std::expected<OctreeResult, error::CodecError> quantize_octree(std::span<const std::uint8_t> rgba,
                                                               const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::octree
