// The weight plane of a composite or paste mask, read where it is stored: one
// weight a mask pixel, the grey of "1"/"L" masks or the alpha of "LA"/"RGBA"/
// "RGBa" masks (as the CPU kernels take them through to_luma8 / to_rgba8, which
// leave those storages' bytes as they are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

struct MaskPlane {
    std::optional<DynamicImage> holder;  // a conversion, when the storage is not read as it is
    const std::uint8_t* data = nullptr;  // the weight of pixel (0, 0)
    std::size_t stride = 0, step = 1, width = 0, height = 0;
};

inline void mask_plane(const DynamicImage& m, bool uses_alpha, MaskPlane& out) {
    using raster::dynamic::DynamicTag;
    const DynamicImage* src = &m;
    std::size_t step = 1, byte = 0;
    if (uses_alpha) {
        if (m.tag() == DynamicTag::ImageLumaA8) {
            step = 2, byte = 1;
        } else {
            if (m.tag() != DynamicTag::ImageRgba8) src = &out.holder.emplace(m.to_rgba8());
            step = 4, byte = 3;
        }
    } else if (m.tag() != DynamicTag::ImageLuma8) {
        src = &out.holder.emplace(m.to_luma8());
    }
    out.width = src->width();
    out.height = src->height();
    out.step = step;
    out.stride = out.width * step;
    // A storage shorter than its size says is read as no mask at all.
    if (src->as_bytes().size() < out.stride * out.height) out.width = out.height = 0;
    out.data = src->as_bytes().data() + byte;
}

// The weights of `n` mask pixels of row y from column x0, gathered into `buf`
// unless they are one byte apart already.
inline const std::uint8_t* mask_row(const MaskPlane& m, std::size_t y, std::size_t x0, std::size_t n,
                                    std::vector<std::uint8_t>& buf) {
    const std::uint8_t* p = m.data + y * m.stride + x0 * m.step;
    if (m.step == 1) return p;
    buf.resize(n);
    for (std::size_t i = 0; i < n; ++i) buf[i] = p[i * m.step];
    return buf.data();
}

}  // namespace vellum::compute::pool_simd::ops::adapters
