// Spread and noise: see effects.hpp.
#include "vellum/ops/effects.hpp"

#include <cmath>
#include <cstring>
#include <numeric>

#include "vellum/checked_dims.hpp"
#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/noise_draw.hpp"
#include "vellum/ops/process_rng.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::effects {

using kernel_frame::VlmError;

namespace {

// Upper bound on distance, width and height, checked before any draw.
constexpr std::uint32_t I32_MAX = 2147483647u;

}  // namespace

image::Image effect_spread(const image::Image& image, std::uint32_t distance) {
    return image.push_op(PipelineOp(PipelineOp::EffectSpread{distance}));
}

VlmResult<std::vector<std::uint32_t>> effect_spread_mapping(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t distance) {
    // Widened to 64 bits so the product of two u32 sides cannot wrap.
    const std::uint64_t n = std::uint64_t{width} * height;
    // An empty image returns before the size check and before any draw, so the generator does not
    // move.
    if (n == 0) return std::vector<std::uint32_t>{};
    // The map is sized by the image it belongs to; refuse anything larger than an
    // image may be before allocating it.
    if (auto dims = checked_dims::CheckedDims::new_(width, height, 1); !dims)
        return std::unexpected(std::move(dims).error());
    std::vector<std::uint32_t> map(n);
    std::iota(map.begin(), map.end(), 0u);
    // The identity map: no draw, and nothing is kept.
    if (distance == 0) return map;
    if (distance > I32_MAX) return std::unexpected(VlmError::value_error("effect_spread distance is too large"));
    if (width > I32_MAX) return std::unexpected(VlmError::value_error("effect_spread width is too large"));
    if (height > I32_MAX) return std::unexpected(VlmError::value_error("effect_spread height is too large"));

    // A map already drawn for this request (drawn_maps.hpp) is the one used.
    if (DrawnMaps* drawn = reused_maps())
        if (auto kept = drawn->take_spread(width, height, distance)) return std::move(*kept);

    // The offset dx - half is centred only for odd distances: distance 5 gives -2..2, distance 4
    // gives -2..1.
    const std::int64_t half = distance / 2;
    process_rng::Lease rng;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Both draws are made for every pixel, even when the target lands outside, so a run
            // always takes exactly 2 * width * height draws.
            const std::int64_t dx = rng.draw() % distance;
            const std::int64_t dy = rng.draw() % distance;
            const std::int64_t u = std::int64_t{x} + dx - half;
            const std::int64_t v = std::int64_t{y} + dy - half;
            if (u < 0 || u >= width || v < 0 || v >= height) continue;
            const std::uint64_t j = std::uint64_t{y} * width + x;
            const std::uint64_t k = static_cast<std::uint64_t>(v) * width + static_cast<std::uint64_t>(u);
            // Both entries are written, so a later pixel can overwrite an entry set earlier.
            // Example, width 3: pixel (0,0) with u = 1, v = 0 gives j = 0, k = 1, so map[1] = 0
            // and map[0] = 1.
            map[k] = static_cast<std::uint32_t>(j);
            map[j] = static_cast<std::uint32_t>(k);
        }
    }
    // Only freshly drawn maps are kept; a map taken from the reuse list returned above and is not
    // kept again.
    if (DrawnMaps* keep = kept_maps()) keep->keep_spread(width, height, distance, map);
    return map;
}

VlmResult<NoiseValues> effect_noise_values(std::uint32_t width, std::uint32_t height, double sigma) {
    const std::uint64_t n = std::uint64_t{width} * height;
    NoiseValues out;
    if (n > 0) {
        auto dims = checked_dims::CheckedDims::new_(width, height, 1);
        if (!dims) return std::unexpected(std::move(dims).error());
        if (DrawnMaps* drawn = reused_maps())
            if (auto kept = drawn->take_noise(width, height, sigma)) return std::move(*kept);
        out = raster::samples::for_overwrite<std::uint8_t>(n);  // every value written below
    }
    const double s = noise_sigma(sigma);
    // The lease is taken even when n is 0, so an empty image still locks the generator.
    process_rng::Lease rng;
    std::uint8_t* o = out.data();
    for (std::uint64_t i = 0; i < n; ++i) o[i] = noise_byte(draw_noise_pair(rng), s);
    // Empty results are never kept, matching take_noise, which is never asked for them.
    if (n > 0)
        if (DrawnMaps* keep = kept_maps()) keep->keep_noise(width, height, sigma, out);
    return out;
}

VlmResult<DynamicImage> cpu_effect_spread(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    auto e = kernel_frame::expect_op<PipelineOp::EffectSpread>(op);
    if (!e) return std::unexpected(std::move(e).error());
    // Distance 0 copies the input without computing a map.
    if ((*e)->distance == 0) return input.clone();
    const std::uint32_t w = input.width(), h = input.height();
    auto map = effect_spread_mapping(w, h, (*e)->distance);
    if (!map) return std::unexpected(std::move(map).error());
    DynamicImage out = input.clone();
    // The samples of the copy as bytes, whatever their width (bytes may alias any type).
    const std::span<std::uint8_t> dst = out.visit([](auto& b) {
        auto px = b.inner_pixels_mut();
        return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(px.data()), px.size_bytes());
    });
    const std::size_t pixels = map->size();
    if (pixels == 0) return out;
    // Bytes per pixel from the copy's size: an 8-bit RGB image of 10 pixels has 30 bytes, giving
    // 3.
    const std::size_t bpp = dst.size() / pixels;
    const std::span<const std::uint8_t> src = input.as_bytes();
    // Guards the memcpy below: each source index must be within the input's bytes.
    if (bpp == 0 || src.size() < pixels * bpp) return std::unexpected(kernel_frame::buffer_error("effect_spread"));
    // Every output pixel is written once and reads only from the unchanged input, so the ranges
    // are independent and can run in parallel.
    const bool parallel = pixels >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_range(pixels, parallel, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            std::memcpy(dst.data() + i * bpp, src.data() + std::size_t{(*map)[i]} * bpp, bpp);
    });
    return out;
}

VlmResult<DynamicImage> cpu_effect_noise(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    auto e = kernel_frame::expect_op<PipelineOp::EffectNoise>(op);
    if (!e) return std::unexpected(std::move(e).error());
    const std::uint32_t w = input.width(), h = input.height();
    // The values are drawn before the size test below, so an empty image still leases the
    // generator.
    auto values = effect_noise_values(w, h, (*e)->sigma);
    if (!values) return std::unexpected(std::move(values).error());
    // An empty image gives an empty single-channel image; the empty values are discarded.
    if (w == 0 || h == 0) return DynamicImage(raster::dynamic::ImageLuma8(w, h));
    auto img = raster::dynamic::ImageLuma8::from_raw(w, h, std::move(*values));
    if (!img) return std::unexpected(kernel_frame::buffer_error("effect_noise"));
    return DynamicImage(std::move(*img));
}

}  // namespace vellum::ops::effects
