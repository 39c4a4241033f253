// Transpose, flip and mirror kernels: see transpose.hpp.
#include "vellum/ops/transpose.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/raster/pixel_moves.hpp"
#include "vellum/raster/swap_tiles.hpp"

namespace vellum::ops::transpose {
namespace {

using error::VlmError;
namespace moves = raster::pixel_moves;

// Matching the header's table, swap makes the output H x W with source and output axes exchanged,
// flip_x reverses the source column and flip_y reverses the source row.
struct Map {
    bool swap, flip_x, flip_y;
};

// Any value not named here, including Transverse, gets all three flags. transpose_image rejects
// bytes above 6 before casting, so only the enum's seven methods reach this switch from there.
Map map_of(TransposeMethod m) {
    switch (m) {
        case TransposeMethod::FlipLeftRight: return {false, true, false};
        case TransposeMethod::FlipTopBottom: return {false, false, true};
        case TransposeMethod::Rotate180: return {false, true, true};
        case TransposeMethod::Rotate90: return {true, true, false};
        case TransposeMethod::Rotate270: return {true, false, true};
        case TransposeMethod::Transpose: return {true, false, false};
        default: return {true, true, true};  // Transverse
    }
}

// Fills the result rows in bands on the data-parallel pool (on the
// calling thread below kernel_frame::SEQUENTIAL_PIXELS); the bytes do not depend on the split.
// Work item i is the i-th band from the bottom: a thread walks its share of the
// result downward, as the row routines do inside a band (see flip_rows).
void move_pixels(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
                 Map m) {
    // Swapping methods make the output as tall as the input is wide.
    const std::uint32_t out_h = m.swap ? w : h;
    // 32 rows, or as many as the swapping tiles read whole cache lines for.
    const std::uint32_t band_rows = m.swap ? raster::swap_tiles::band_rows(pixel) : 32;
    // Ceiling division: out_h = 100 with 32-row bands gives 4 bands, and the last holds only rows
    // 96..99.
    const std::size_t bands = (std::size_t{out_h} + band_rows - 1) / band_rows;
    auto band = [&](std::size_t i0, std::size_t i1) {
        // Work items [i0, i1) become bands [bands - i1, bands - i0). With 4 bands, item 0 is band
        // 3 (rows 96..100), so item 0 is the bottom band.
        const std::size_t b0 = bands - i1, b1 = bands - i0;
        // The clamp trims the last band to out_h.
        const auto y0 = static_cast<std::uint32_t>(std::min<std::size_t>(b0 * band_rows, out_h));
        const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(b1 * band_rows, out_h));
        if (m.swap)
            moves::swap_axes_rows(src, dst, w, h, pixel, m.flip_x, m.flip_y, y0, y1);
        else
            moves::flip_rows(src, dst, w, h, pixel, m.flip_x, m.flip_y, y0, y1);
    };
    // The product is taken in 64 bits, so large sides cannot wrap. A small image runs every band
    // in one call on the calling thread.
    if (std::uint64_t{w} * h < kernel_frame::SEQUENTIAL_PIXELS)
        band(0, bands);
    else
        compute::parallel::parallel_for(0, bands, 1, band);
}

// Each concrete buffer type is handled through visit. The pixel size is channels times subpixel
// bytes, so 8-bit RGB moves 3-byte pixels and 16-bit grey moves 2-byte pixels. move_pixels is
// relied on to write every row of the freshly made output.
DynamicImage moved(const DynamicImage& image, Map m) {
    return image.visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        const std::uint32_t w = b.width(), h = b.height();
        B out = B::for_overwrite(m.swap ? h : w, m.swap ? w : h);
        move_pixels(reinterpret_cast<const std::uint8_t*>(b.as_raw().data()),
                    reinterpret_cast<std::uint8_t*>(out.inner_pixels_mut().data()), w, h,
                    B::CHANNEL_COUNT * sizeof(typename B::Subpixel), m);
        return DynamicImage(std::move(out));
    });
}

}  // namespace

// The asserts check the method and sizes only in debug builds.
void transpose_bytes_tiled(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint32_t width,
                           std::uint32_t height, std::size_t bpp, TransposeMethod method) {
    const Map m = map_of(method);
    assert(m.swap);
    assert(dst.size() == std::size_t{width} * height * bpp);
    // src may be longer than needed; only its first width * height * bpp bytes are read.
    assert(src.size() >= dst.size());
    // An empty destination returns before any pointer is used.
    if (dst.empty()) return;
    move_pixels(src.data(), dst.data(), width, height, bpp, m);
}

VlmResult<DynamicImage> transpose_image(const DynamicImage& image, std::uint8_t method) {
    // Valid bytes are 0..6, one per TransposeMethod.
    if (method > 6) return std::unexpected(VlmError::value_error("invalid transpose method"));
    return moved(image, map_of(static_cast<TransposeMethod>(method)));
}

// The mode text is ignored, because whole pixels move as stored bytes. A different op kind is a
// ValueError.
VlmResult<DynamicImage> cpu_transpose(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto* t = op.get_if<PipelineOp::Transpose>();
    if (!t) return std::unexpected(VlmError::value_error("expected Transpose op"));
    return transpose_image(image, t->method);
}

// Flip is always top-bottom and takes nothing from the op.
VlmResult<DynamicImage> cpu_flip(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    if (!op.get_if<PipelineOp::Flip>()) return std::unexpected(VlmError::value_error("expected Flip op"));
    return moved(image, map_of(TransposeMethod::FlipTopBottom));
}

// Mirror is always left-right.
VlmResult<DynamicImage> cpu_mirror(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    if (!op.get_if<PipelineOp::Mirror>()) return std::unexpected(VlmError::value_error("expected Mirror op"));
    return moved(image, map_of(TransposeMethod::FlipLeftRight));
}

}  // namespace vellum::ops::transpose
