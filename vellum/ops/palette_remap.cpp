// RemapPalette kernel: see palette_remap.hpp.
#include "vellum/ops/palette_remap.hpp"

#include <algorithm>

#include "vellum/image/materialize.hpp"

namespace vellum::ops::palette_remap {

using error::VlmError;
using raster::dynamic::DynamicTag;

// For example, the order {2, 0} sets table[2] = 0 and table[0] = 1, and every other index maps to
// 0.
std::array<std::uint8_t, 256> remap_table(std::span<const std::uint8_t> order) {
    std::array<std::uint8_t, 256> table{};
    const std::size_t n = std::min<std::size_t>(order.size(), 256);
    for (std::size_t k = 0; k < n; ++k) table[order[k]] = static_cast<std::uint8_t>(k);
    return table;
}

DynamicImage remap_palette(const DynamicImage& src, std::span<const std::uint8_t> order, const ModeText& mode) {
    const auto table = remap_table(order);
    // A "P" mode or Luma8 storage holds one index byte per pixel, which is mapped directly.
    if ((mode && *mode == "P") || src.tag() == DynamicTag::ImageLuma8) {
        auto l = src.to_luma8();
        for (auto& v : l.inner_pixels_mut()) v = table[v];
        return DynamicImage(std::move(l));
    }
    // For other layouts each of the three RGB bytes is mapped separately, and preserve_mode
    // restores the source's own layout tag.
    auto rgb = src.to_rgb8();
    for (auto& v : rgb.inner_pixels_mut()) v = table[v];
    return image::preserve_mode(src.tag(), DynamicImage(std::move(rgb)));
}

VlmResult<DynamicImage> cpu_remap_palette(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* r = op.get_if<PipelineOp::RemapPalette>();
    if (!r) return std::unexpected(VlmError::value_error("expected RemapPalette op"));
    std::span<const std::uint8_t> order;
    // Without a dest_map the order is empty, so every index maps to 0.
    if (r->dest_map) order = *r->dest_map;
    return remap_palette(image, order, mode);
}

}  // namespace vellum::ops::palette_remap
