#include "vellum/compute/pool_simd/ops/adapters/geometry.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pictor/numeric.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/luma16.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx512.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/transpose.hpp"
#include "vellum/raster/pixel_moves.hpp"
#include "vellum/raster/samples.hpp"
#include "vellum/raster/swap_tiles.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

constexpr std::uint32_t BAND_ROWS = 32;

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

struct Move {
    bool swap, flip_x, flip_y;
};

Move move_of(std::uint8_t method) {
    switch (method) {
        case 0: return {false, true, false};  // left-right
        case 1: return {false, false, true};  // top-bottom
        case 2: return {true, true, false};   // 90 degrees
        case 3: return {false, true, true};   // 180 degrees
        case 4: return {true, false, true};   // 270 degrees
        case 5: return {true, false, false};  // transpose
        default: return {true, true, true};   // transverse
    }
}

// The counts the operation records, fixed by the result's shape whatever
// kernels ran (the 512-bit tiles, the 128-bit rows or the pool's bands): a
// mirrored row is reversed in chunks of 16 / pixel pixels (16 pixels in three
// blocks for 3-byte pixels), its first w mod chunk pixels through one more
// block and counted as tail pixels; a copied row is ceil(bytes / 16) blocks with
// its bytes mod 16 as tail bytes; a gathered row of a swap is floor(bytes / 16)
// blocks and its bytes mod 16 tail bytes.
kernels::GeometryCounts mirror_row_counts(std::uint64_t w, std::size_t pixel) {
    const std::uint64_t chunk = pixel == 3 ? 16 : 16 / pixel, per_chunk = pixel == 3 ? 3 : 1;
    const std::uint64_t r = w % chunk;
    return {(w / chunk + (r > 0 ? 1 : 0)) * per_chunk, r};
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return pictor::numeric::checked_mul(a, b).value_or(UINT64_MAX); }

kernels::GeometryCounts counts_of(std::uint32_t w, std::uint32_t h, std::size_t pixel, Move m) {
    if (m.swap) {
        const std::uint64_t row = std::uint64_t{h} * pixel;  // one result row: a source column
        return {sat_mul(w, row / 16), sat_mul(w, row % 16)};
    }
    if (m.flip_x) {
        const auto r = mirror_row_counts(w, pixel);
        return {sat_mul(h, r.blocks), sat_mul(h, r.tail)};
    }
    const std::uint64_t n = std::uint64_t{w} * pixel;
    return {sat_mul(h, (n + 15) / 16), sat_mul(h, n % 16)};
}

// Result rows [y0, y1) through the 512-bit kernels: swaps in tiles that write
// whole 64-byte runs, mirrored rows reversed 64 bytes a step, the rest copied.
void fill_avx512(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
                 Move m, std::uint32_t y0, std::uint32_t y1) {
    if (m.swap) {
        const kernels::SwapBlockJob job{src, w, h, pixel, m.flip_x, m.flip_y, dst, std::size_t{h} * pixel, 0, 0};
        kernels::avx512_swap_block()(job, y0, y1, 0, h);
        return;
    }
    const std::size_t n = std::size_t{w} * pixel;
    const kernels::ReverseRowFn reverse = kernels::avx512_reverse_row();
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + std::size_t{m.flip_y ? h - 1 - y : y} * n;
        if (m.flip_x)
            reverse(in, dst + std::size_t{y} * n, n, pixel);
        else
            std::memcpy(dst + std::size_t{y} * n, in, n);
    }
}

// Result rows per pool task of the 512-bit kernels (their bands read two cache
// lines of each source row they cross).
constexpr std::uint32_t WIDE_BAND_ROWS = 128;

// Fills the result rows through the row kernel, in bands on the pool for large
// images; returns the summed counts.
kernels::GeometryCounts fill(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                             std::size_t pixel, Move m) {
    // Swaps run the CPU backend's moves where it has its 512-bit tiles, whose
    // bands follow each source line in one pass (4000 x 3000 "RGBA", one thread:
    // about 0.6 of the time of the tiles below; the same time for the other
    // sizes), or its 256-bit tiles (x86-64-v3: 4000 x 3000 and 4928 x 3279, one
    // thread, 0.5 to 0.75 of the time of the 128-bit rows for 1-, 2- and 4-byte
    // pixels), and for 3-byte pixels at every level (below x86-64-v3 its tiles of
    // one wide copy a pixel took 0.75 to 0.9 of the time of the 128-bit rows'
    // pixel-by-pixel moves).
    if (m.swap && (pixel == 3 || raster::swap_tiles::available(pixel))) {
        using vellum::ops::transpose::TransposeMethod;
        const TransposeMethod method = m.flip_x ? (m.flip_y ? TransposeMethod::Transverse : TransposeMethod::Rotate90)
                                                : (m.flip_y ? TransposeMethod::Rotate270 : TransposeMethod::Transpose);
        const std::size_t n = std::size_t{w} * h * pixel;
        vellum::ops::transpose::transpose_bytes_tiled({src, n}, {dst, n}, w, h, pixel, method);
        return counts_of(w, h, pixel, m);
    }
    if (!m.swap && !m.flip_x) {
        // A flip top to bottom copies whole rows: the raster's row walk, which
        // writes a fresh result from its last row up (see pixel_moves.cpp; the
        // vector rows gain nothing on a plain copy and walked down, 10 to 30 % slower),
        // in bands taken from the bottom as the CPU backend takes them.
        const std::size_t bands = (std::size_t{h} + BAND_ROWS - 1) / BAND_ROWS;
        auto band = [&](std::size_t i0, std::size_t i1) {
            const auto y0 = static_cast<std::uint32_t>(std::min<std::size_t>((bands - i1) * BAND_ROWS, h));
            const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>((bands - i0) * BAND_ROWS, h));
            raster::pixel_moves::flip_rows(src, dst, w, h, pixel, false, true, y0, y1);
        };
        if (std::uint64_t{w} * h < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS) band(0, bands);
        else compute::parallel::parallel_for(0, bands, 1, band);
        return counts_of(w, h, pixel, m);
    }
    if (avx512_vbmi_rows_available() && pixel >= 1 && pixel <= 4 && kernels::avx512_swap_block() &&
        kernels::avx512_reverse_row()) {
        const std::uint32_t out_h = m.swap ? w : h;
        if (std::uint64_t{w} * h < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS) {
            fill_avx512(src, dst, w, h, pixel, m, 0, out_h);
        } else {
            const std::size_t bands = (std::size_t{out_h} + WIDE_BAND_ROWS - 1) / WIDE_BAND_ROWS;
            compute::parallel::parallel_for(0, bands, 1, [&](std::size_t b0, std::size_t b1) {
                const auto y0 = static_cast<std::uint32_t>(std::min<std::size_t>(b0 * WIDE_BAND_ROWS, out_h));
                const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(b1 * WIDE_BAND_ROWS, out_h));
                fill_avx512(src, dst, w, h, pixel, m, y0, y1);
            });
        }
        return counts_of(w, h, pixel, m);
    }
    const auto& rows = kernels::geometry_rows();
    const kernels::MoveRowsFn fn = m.swap ? rows.swap : rows.flip;
    const std::uint32_t out_h = m.swap ? w : h;
    if (std::uint64_t{w} * h < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS) {
        fn(src, dst, w, h, pixel, m.flip_x, m.flip_y, 0, out_h);
    } else {
        const std::size_t bands = (std::size_t{out_h} + BAND_ROWS - 1) / BAND_ROWS;
        compute::parallel::parallel_for(0, bands, 1, [&](std::size_t b0, std::size_t b1) {
            const auto y0 = static_cast<std::uint32_t>(std::min<std::size_t>(b0 * BAND_ROWS, out_h));
            const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(b1 * BAND_ROWS, out_h));
            fn(src, dst, w, h, pixel, m.flip_x, m.flip_y, y0, y1);
        });
    }
    return counts_of(w, h, pixel, m);
}

void record(const kernels::GeometryCounts& c) {
    record_pipeline_operation_vector_blocks(c.blocks);
    record_pipeline_operation_scalar_tail(c.tail);
    record_pipeline_operation_path("native-copy");
}

VlmResult<DynamicImage> moved(const DynamicImage& image, const ModeText& mode, Move m, std::string_view key,
                              bool empty_ok) {
    const auto c = layout_channels(LayoutFamily::Copy, variant_of(image), mode);
    const bool luma16 = !c && has_valid_luma16_copy_bytes(image, mode);
    if (!c && !luma16) return std::unexpected(refused(key));
    const std::size_t pixel = c ? *c : 2;
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint32_t ow = m.swap ? h : w, oh = m.swap ? w : h;
    const auto bytes = image.as_bytes();
    if (bytes.size() != std::size_t{w} * h * pixel) return std::unexpected(refused(key));
    if (w == 0 || h == 0) {
        if (!empty_ok || luma16) return std::unexpected(refused(key));
        record({});
        return image_utils::raw_bytes_to_image_with_empty(ow, oh, std::vector<std::uint8_t>{}, pixel, true);
    }
    if (luma16)
        return native_luma16_image_from_bytes(ow, oh, "transpose",
                                              [&](std::uint8_t* out) { record(fill(bytes.data(), out, w, h, 2, m)); });
    auto out = raster::samples::for_overwrite<std::uint8_t>(bytes.size());
    record(fill(bytes.data(), out.data(), w, h, pixel, m));
    return image_utils::raw_bytes_to_image_with_empty(ow, oh, std::move(out), pixel, false);
}

}  // namespace

kernels::GeometryCounts transpose_counts(std::uint32_t w, std::uint32_t h, std::size_t pixel, std::uint8_t method) {
    return counts_of(w, h, pixel, move_of(method));
}

VlmResult<DynamicImage> simd_transpose(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* t = op.get_if<PipelineOp::Transpose>();
    if (!t) return std::unexpected(VlmError::value_error("expected Transpose op"));
    if (t->method > 6) return std::unexpected(VlmError::value_error("invalid transpose method"));
    return moved(image, mode, move_of(t->method), "Transpose", true);
}

VlmResult<DynamicImage> simd_flip(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (!op.get_if<PipelineOp::Flip>()) return std::unexpected(VlmError::value_error("expected Flip op"));
    return moved(image, mode, move_of(1), "Flip", false);
}

VlmResult<DynamicImage> simd_mirror(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (!op.get_if<PipelineOp::Mirror>()) return std::unexpected(VlmError::value_error("expected Mirror op"));
    return moved(image, mode, move_of(0), "Mirror", true);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
