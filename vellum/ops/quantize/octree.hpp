// Fast octree quantiser (vellum::ops::quantize): pixels are counted into a fine and a
// coarse colour cube; the palette keeps every coarse cell that still has pixels and
// fills the remaining places with the most populated fine cells (whose pixels leave
// their coarse cells first); pixels map through a lookup cube. The order of cells
// with equal counts is that of apple_qsort_octree_buckets, whose steps are fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vellum/error.hpp"

namespace vellum::ops::quantize {

// Sums and a pixel count, all saturating; in a lookup cube `count` holds an index.
struct OctreeBucket {
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    std::uint32_t count = 0;
};

struct OctreeCube {
    std::array<unsigned, 4> bits{};      // r, g, b, a
    std::array<unsigned, 4> offsets{};   // r, g, b, a
    std::vector<OctreeBucket> buckets;

    OctreeCube(unsigned r_bits, unsigned g_bits, unsigned b_bits, unsigned a_bits);
    std::size_t cell(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const;
};

// The mean colour of a bucket: each sum over the count in f32, truncated to 0..255;
// (0, 0, 0, 0) for an empty bucket.
std::array<std::uint8_t, 4> octree_bucket_mean(const OctreeBucket& bucket);

OctreeCube copy_octree_cube(const OctreeCube& source, std::array<unsigned, 4> bits);
void subtract_octree_buckets(OctreeCube& cube, std::span<const OctreeBucket> buckets);
void add_octree_lookup(OctreeCube& cube, std::span<const OctreeBucket> palette, std::size_t end, std::size_t start);
// Sorts by descending count with a fixed quicksort (insertion sort below 8).
void apple_qsort_octree_buckets(std::span<OctreeBucket> list);
// The position (a, b or c) holding the median count of the three.
std::size_t median_octree_bucket(std::span<const OctreeBucket> list, std::size_t a, std::size_t b, std::size_t c);

struct OctreeResult {
    std::vector<std::uint8_t> indices;  // one per pixel
    std::vector<std::uint8_t> palette;  // `colors` entries of R, G, B, A
};

// `rgba` holds 4 bytes per pixel; the first min(w x h, len / 4) pixels are used.
// `with_alpha` selects the cube shapes that count alpha. DimensionError above
// MAX_PIXELS; a zero side gives an empty result.
error::VlmResult<OctreeResult> quantize_octree_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t colors, bool with_alpha);
// The same over pixels of `stride` bytes (3: R, G, B with alpha 255; 4: R, G, B, A).
error::VlmResult<OctreeResult> quantize_octree_pixels(std::span<const std::uint8_t> pixels, std::size_t stride,
                                                      std::uint32_t width, std::uint32_t height, std::uint32_t colors,
                                                      bool with_alpha);

}  // namespace vellum::ops::quantize
