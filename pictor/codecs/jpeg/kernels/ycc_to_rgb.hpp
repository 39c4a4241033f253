// The decoder's colour stage: full-range YCbCr (chroma centred on 128) to packed RGB in
// 16.16 fixed point, the one conversion every decoding path uses, so that all of them agree bit for bit.
#pragma once

#include <cstdint>
#include <span>

namespace pictor::codecs::jpeg::kernels {

// Converts n = min(|y|, |cb|, |cr|, |rgb| / 3) pixels; output bytes past 3n stay untouched.
void ycc_to_rgb_batch(std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                      std::span<const std::uint8_t> cr, std::span<std::uint8_t> rgb) noexcept;

}  // namespace pictor::codecs::jpeg::kernels
