// Consecutive transposes of a vector batch folded into one. Methods are the
// TransposeMethod codes: FlipLeftRight 0, FlipTopBottom 1, Rotate90 2, Rotate180 3,
// Rotate270 4, Transpose 5, Transverse 6.
//
// Two methods fold into the first method c (in code order) that gives the same
// output size as the pair and sends each of the image's four corners where the
// pair sends it. On images at least 2 pixels wide and high that is their
// composition, and a pair that composes to the identity does not fold; on images 1
// pixel wide or high several methods agree on the corners (a 1 x 1 image folds to
// FlipLeftRight) and every one of them gives the pair's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vellum/pipeline.hpp"

namespace vellum::compute::pool_simd {

// The method that does `first` then `second` on a width x height image, or none.
std::optional<std::uint8_t> fold_transpose_pair(std::uint8_t first, std::uint8_t second, std::uint64_t width,
                                                std::uint64_t height) noexcept;

struct TransposeFold {
    std::uint8_t method = 0;
    std::size_t count = 1;  // operations folded, from the first
};

// The fold of the Transpose at ops[i] with the Transposes that follow it, for a
// width x height image (both non-zero); count 1 when nothing folds.
TransposeFold fold_transposes(std::span<const pipeline::PipelineOp> ops, std::size_t i, std::uint64_t width,
                              std::uint64_t height) noexcept;

}  // namespace vellum::compute::pool_simd
