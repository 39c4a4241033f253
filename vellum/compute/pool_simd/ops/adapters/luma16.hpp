// The 16-bit grey storage the "I;16" family keeps, built by the vector adapters
// that move its samples whole (transposes, crops).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// A w x h ImageLuma16 whose native-order sample bytes fill(bytes) writes (all
// 2 w h of them); a storage that does not take the samples is InternalError
// "SIMD {what} buffer shape mismatch".
template <typename Fill>
VlmResult<DynamicImage> native_luma16_image_from_bytes(std::uint32_t w, std::uint32_t h, std::string_view what,
                                                       Fill&& fill) {
    // Every sample is written by `fill`: no clearing first.
    auto samples = raster::samples::for_overwrite<std::uint16_t>(std::size_t{w} * h);
    fill(reinterpret_cast<std::uint8_t*>(samples.data()));
    auto img = raster::dynamic::ImageLuma16::from_raw(w, h, std::move(samples));
    if (!img) return std::unexpected(VlmError::internal_error("SIMD " + std::string(what) + " buffer shape mismatch"));
    return DynamicImage(std::move(*img));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
