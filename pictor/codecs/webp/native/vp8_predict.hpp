// Intra prediction of the lossy decoder in small bordered work areas. The luma area is 17
// rows of 21 bytes: row 0 holds the corner, the 16 samples above and the 4 above-right;
// rows 1-16 hold the left sample and the macroblock; columns 17-20 of rows 4, 8 and 12 repeat
// the above-right samples for the sub-blocks of the right column. The chroma areas are 9 x 9
// (corner, 8 above, 8 left, the 8 x 8 block).
#pragma once

#include <cstdint>

namespace pictor::codecs::webp::native::vp8_predict {

inline constexpr int kLumaStride = 21;
inline constexpr int kChromaStride = 9;

// Whole-block prediction of a size x size block whose top-left sample is at area[stride + 1];
// DC_PRED uses the edges the macroblock's position makes available.
void predict_block(std::uint8_t* area, int stride, int size, std::uint8_t mode, bool have_above,
                   bool have_left) noexcept;
// Sub-block prediction of the 4 x 4 block whose top-left sample is `at` (the 13 edge samples
// around it are read from the area).
void predict_subblock(std::uint8_t* at, int stride, std::uint8_t mode) noexcept;
// Adds a residual block of 16 values to the 4 x 4 samples at `at`, clamping to 0..255.
void add_residual(std::uint8_t* at, int stride, const std::int32_t* residual) noexcept;
// Adds one value to all 4 x 4 samples at `at`, clamping to 0..255.
void add_constant(std::uint8_t* at, int stride, std::int32_t value) noexcept;

// What a 4 x 4 block of a macroblock holds: nothing to add, one value everywhere (its
// first coefficient), or a full inverse-transformed residual of 16 values column by column
// (value 4 k + r is row r of column k).
inline constexpr std::uint8_t kNoResidual = 0, kDcOnly = 1, kFullResidual = 2;

// The `count` blocks of one plane of a macroblock, `across` per row, block k's top-left
// sample at area[(1 + 4 * (k / across)) * stride + 1 + 4 * (k % across)]: each is first
// predicted with modes[k] when `modes` is given (the luma sub-block modes), then gets what
// kinds[k] says of coeffs[16 k ..], whose values are cleared after use.
void add_blocks(std::uint8_t* area, int stride, int across, int count, const std::uint8_t* modes, std::int32_t* coeffs,
                const std::uint8_t* kinds) noexcept;

}  // namespace pictor::codecs::webp::native::vp8_predict
