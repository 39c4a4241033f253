#include "vellum/compute/pool_simd/ops/adapters/reduce_numbers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_reduce_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/resize/reduce_rows.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;

// Output rows from 1,024 output pixels on are spread over the pool.
constexpr std::uint64_t POOL_FROM_PIXELS = 1024;

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

template <class F>
void rows_of(std::uint32_t out_w, std::uint32_t out_h, F&& run) {
    if (std::uint64_t{out_w} * out_h >= POOL_FROM_PIXELS)
        compute::parallel::parallel_for(0, out_h, 1, run);
    else
        run(0, out_h);
}

// The word of a box cut by an edge: its samples added one by one in f64.
std::uint32_t edge_box(bool integer, const std::uint8_t* src, std::uint32_t w, std::uint32_t x0, std::uint32_t y0,
                       std::uint32_t bw, std::uint32_t bh) {
    double ss = 0.0;
    for (std::uint32_t yy = 0; yy < bh; ++yy)
        for (std::uint32_t xx = 0; xx < bw; ++xx) {
            std::uint32_t word;
            std::memcpy(&word, src + (std::size_t{y0 + yy} * w + x0 + xx) * 4, 4);
            // The running sum's NaN where two meet, as the CPU's sum keeps it.
            ss = numeric::add_keeping_nan(ss, integer ? static_cast<double>(std::bit_cast<std::int32_t>(word))
                                                      : static_cast<double>(std::bit_cast<float>(word)));
        }
    const double area = static_cast<double>(std::uint64_t{bw} * bh);
    if (!integer) return std::bit_cast<std::uint32_t>(static_cast<float>((1.0 / area) * ss));
    const double x = ss / area;
    const double r = x < 0.0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
    return std::bit_cast<std::uint32_t>(numeric::saturating_cast<std::int32_t>(r));
}

// Whether the CPU's reduce of "I" / "F" words is the faster one for boxes of
// fx x fy (measured on 4000 x 3000 pictures, both ways at each level): its rows
// in 512-bit registers (2 x 2 boxes; whole boxes a row at a time) against the
// steps of sixteen boxes here, which gather the columns of boxes three or more
// wide, are faster but for boxes one or two wide (other than 2 x 2) where this
// backend's byte permutes run; its scalar rows beat the 128-bit steps for "I",
// for "F" boxes one pixel wide or high and for 2 x 2 boxes.
bool cpu_rows_faster(bool integer, std::uint32_t fx, std::uint32_t fy) {
    const bool halving = fx == 2 && fy == 2;
    if (avx512_vbmi_rows_available()) return fx >= 3 || halving;
    if (vellum::ops::resize::reduce_rows::wide_registers()) return true;
    return integer || fx == 1 || fy == 1 || halving;
}

}  // namespace

std::optional<VlmResult<DynamicImage>> simd_reduce_numbers(const DynamicImage& image, std::uint32_t fx,
                                                           std::uint32_t fy, bool integer) {
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    if (image.tag() != DynamicTag::ImageRgba8 || w == 0 || h == 0 || fx == 0 || fy == 0 ||
        src.size() != std::size_t{w} * h * 4)
        return std::nullopt;
    const std::uint32_t out_w = ceil_div(w, fx), out_h = ceil_div(h, fy);
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok)
        return VlmResult<DynamicImage>(std::unexpected(ok.error()));
    if (cpu_rows_faster(integer, fx, fy)) {
        auto cpu = integer ? vellum::ops::reduce::reduce_i_thumbnail(image, out_w, out_h, fx, fy)
                           : vellum::ops::reduce::reduce_f_thumbnail(image, out_w, out_h, fx, fy);
        block_counts::record_vector(block_counts::pixel_batches(out_w, out_h));
        return cpu;
    }
    const std::uint32_t full_cols = w / fx, full_rows = h / fy;
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{out_w} * out_h * 4);
    const auto& rows = kernels::number_resample_rows();
    const auto kind = integer ? kernels::NumberKind::I : kernels::NumberKind::F;
    // Sixteen boxes a step in 512-bit registers where the processor has them.
    const auto reduce_row = avx512_vbmi_rows_available() ? &kernels::avx512_number_reduce : rows.number_reduce;
    rows_of(out_w, out_h, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t r = lo; r < hi; ++r) {
            const auto y0 = static_cast<std::uint32_t>(r * fy);
            const std::uint32_t bh = r < full_rows ? fy : h % fy;
            std::uint8_t* o = out.data() + r * out_w * std::size_t{4};
            std::uint32_t c = 0;
            if (r < full_rows) {
                reduce_row(kind, reinterpret_cast<const std::uint32_t*>(src.data()) + std::size_t{y0} * w, w,
                           fx, fy, full_cols, reinterpret_cast<std::uint32_t*>(o));
                c = full_cols;
            }
            for (; c < out_w; ++c) {
                const std::uint32_t x0 = c * fx, bw = c < full_cols ? fx : w % fx;
                const std::uint32_t word = edge_box(integer, src.data(), w, x0, y0, bw, bh);
                std::memcpy(o + std::size_t{c} * 4, &word, 4);
            }
        }
    });
    block_counts::record_vector(block_counts::pixel_batches(out_w, out_h));
    return VlmResult<DynamicImage>(vellum::ops::vlm_resize::raw_to_dynamic_owned(std::move(out), out_w, out_h, 4));
}

std::optional<VlmResult<DynamicImage>> simd_reduce_luma16(const DynamicImage& image, std::uint32_t fx,
                                                          std::uint32_t fy) {
    const auto* buf = image.get_if<ImageLuma16>();
    const std::uint32_t w = image.width(), h = image.height();
    if (!buf || w == 0 || h == 0 || fx == 0 || fy == 0 || buf->as_raw().size() != std::size_t{w} * h)
        return std::nullopt;
    const std::uint32_t out_w = ceil_div(w, fx), out_h = ceil_div(h, fy);
    if (auto dims = checked_dims::CheckedDims::new_(out_w, out_h, 1); !dims)
        return VlmResult<DynamicImage>(std::unexpected(dims.error()));
    // The CPU's rows (column sums in its widest vectors, one multiply an average):
    // measured faster than the column sums this backend had, at every factor.
    ImageLuma16 out = vellum::ops::reduce::reduce_luma16(*buf, fx, fy);
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(std::uint64_t{w} * h / 8);
    record_pipeline_operation_scalar_tail(std::uint64_t{w} * h % 8);
    return VlmResult<DynamicImage>(DynamicImage(std::move(out)));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
