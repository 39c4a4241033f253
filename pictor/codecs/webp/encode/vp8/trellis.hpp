// Rate-distortion quantisation of one block: at each position the truncated level and the one
// above it (where rounding with a half step reaches it) are tried, and the cheapest path of
// levels, with its end of block, is kept. Used by the second decision pass of method 6.
#pragma once

#include <array>
#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/cost.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// Distortion weights by raster position of the coefficient.
inline constexpr std::array<std::uint16_t, 16> TRELLIS_WEIGHTS = {30, 27, 19, 11, 27, 24, 17, 10,
                                                                  19, 17, 12, 8,  11, 10, 8,  6};

// Quantises `coeffs` (raster; replaced by the dequantised chosen levels) into `levels`
// (zigzag) from position 1 for type 0 and 0 otherwise; for type 0 position 0 is left as it
// is. `ctx0` is the context of the first position. True when a non-zero level was kept.
// Levels are priced with `rates`; the overload with probabilities builds a table for the one
// call.
bool trellis_quantize_block(Coeffs& coeffs, Levels& levels, const QuantMatrix& m, const RateTable& rates, int ctx0,
                            int type, std::int32_t lambda) noexcept;
bool trellis_quantize_block(Coeffs& coeffs, Levels& levels, const QuantMatrix& m, const CoeffProbs& probs, int ctx0,
                            int type, std::int32_t lambda) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
