// Transpose, flip and mirror kernels: see transpose.hpp.
#include "vellum/ops/transpose.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/image_utils.hpp"

namespace vellum::ops::transpose {
namespace {

using error::VlmError;

constexpr std::uint32_t BAND_ROWS = 32;

// Input (column, row) of output (x, y) for the side-swapping methods.
inline std::pair<std::uint32_t, std::uint32_t> swap_source(TransposeMethod m, std::uint32_t w, std::uint32_t h,
                                                           std::uint32_t x, std::uint32_t y) {
    switch (m) {
        case TransposeMethod::Rotate90: return {w - 1 - y, x};
        case TransposeMethod::Rotate270: return {y, h - 1 - x};
        case TransposeMethod::Transpose: return {y, x};
        default: return {w - 1 - y, h - 1 - x};  // Transverse
    }
}

// Transpose and Transverse for any layout: an H x W buffer of the same sample
// type filled in output row-major order.
DynamicImage swap_per_pixel(const DynamicImage& image, TransposeMethod m) {
    return image.visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        constexpr std::size_t n = B::CHANNEL_COUNT;
        const std::uint32_t w = b.width(), h = b.height();
        B out(h, w);
        const auto* s = b.as_raw().data();
        auto* d = out.inner_pixels_mut().data();
        for (std::uint32_t y = 0; y < w; ++y)
            for (std::uint32_t x = 0; x < h; ++x) {
                const auto [sx, sy] = swap_source(m, w, h, x, y);
                std::memcpy(d, s + (std::size_t{sy} * w + sx) * n, n * sizeof(typename B::Subpixel));
                d += n;
            }
        return DynamicImage(std::move(out));
    });
}

bool takes_tiled_path(const DynamicImage& image) {
    const std::uint32_t w = image.width(), h = image.height();
    return image.bytes_per_sample() == 1 && w >= TILED_MIN_SIDE && h >= TILED_MIN_SIDE &&
           std::uint64_t{w} * h >= TILED_MIN_PIXELS;
}

VlmResult<DynamicImage> quarter_turn_tiled(const DynamicImage& image, TransposeMethod m) {
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint8_t c = image.channel_count();
    auto dims = checked_dims::CheckedDims::new_(h, w, c);
    if (!dims) return std::unexpected(dims.error());
    std::vector<std::uint8_t> out = dims->alloc_buffer();
    transpose_bytes_tiled(image.as_bytes(), out, w, h, c, m);
    return image_utils::raw_bytes_to_image_with_empty(h, w, std::move(out), c, false);
}

}  // namespace

void transpose_bytes_tiled(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint32_t width,
                           std::uint32_t height, std::size_t bpp, TransposeMethod method) {
    assert(method == TransposeMethod::Rotate90 || method == TransposeMethod::Rotate270 ||
           method == TransposeMethod::Transpose || method == TransposeMethod::Transverse);
    const std::size_t out_w = height;  // output is H wide and W tall
    const std::size_t band_bytes = BAND_ROWS * out_w * bpp;
    assert(dst.size() == std::size_t{width} * height * bpp);
    assert(src.size() >= dst.size());
    if (band_bytes == 0 || dst.empty()) return;
    const std::size_t bands = std::min<std::size_t>((width + BAND_ROWS - 1) / BAND_ROWS,
                                                    (dst.size() + band_bytes - 1) / band_bytes);
    const std::uint8_t* s = src.data();
    std::uint8_t* d = dst.data();
    compute::parallel::parallel_for(0, bands, 1, [&](std::size_t k0, std::size_t k1) {
        for (std::size_t k = k0; k < k1; ++k) {
            const auto r0 = static_cast<std::uint32_t>(k * BAND_ROWS);
            const std::uint32_t r1 = std::min<std::uint32_t>(r0 + BAND_ROWS, width);
            // Column by column across the band: consecutive output rows read
            // neighbouring input pixels of one input row.
            for (std::uint32_t x = 0; x < height; ++x)
                for (std::uint32_t r = r0; r < r1; ++r) {
                    const auto [sx, sy] = swap_source(method, width, height, x, r);
                    std::memcpy(d + (r * out_w + x) * bpp, s + (std::size_t{sy} * width + sx) * bpp, bpp);
                }
        }
    });
}

VlmResult<DynamicImage> transpose_image(const DynamicImage& image, std::uint8_t method) {
    if (method > 6) return std::unexpected(VlmError::value_error("invalid transpose method"));
    const auto m = static_cast<TransposeMethod>(method);
    switch (m) {
        case TransposeMethod::FlipLeftRight: return image.fliph();
        case TransposeMethod::FlipTopBottom: return image.flipv();
        case TransposeMethod::Rotate180: return image.rotate180();
        case TransposeMethod::Rotate90:
            // The raster layer names turns clockwise: its rotate270 is this map.
            return takes_tiled_path(image) ? quarter_turn_tiled(image, m) : VlmResult<DynamicImage>(image.rotate270());
        case TransposeMethod::Rotate270:
            return takes_tiled_path(image) ? quarter_turn_tiled(image, m) : VlmResult<DynamicImage>(image.rotate90());
        case TransposeMethod::Transpose:
        case TransposeMethod::Transverse: return swap_per_pixel(image, m);
    }
    return std::unexpected(VlmError::value_error("invalid transpose method"));
}

VlmResult<DynamicImage> cpu_transpose(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto* t = op.get_if<PipelineOp::Transpose>();
    if (!t) return std::unexpected(VlmError::value_error("expected Transpose op"));
    return transpose_image(image, t->method);
}

VlmResult<DynamicImage> cpu_flip(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    if (!op.get_if<PipelineOp::Flip>()) return std::unexpected(VlmError::value_error("expected Flip op"));
    return image.flipv();
}

VlmResult<DynamicImage> cpu_mirror(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    if (!op.get_if<PipelineOp::Mirror>()) return std::unexpected(VlmError::value_error("expected Mirror op"));
    return image.fliph();
}

}  // namespace vellum::ops::transpose
