#include "vellum/compute/pool_simd/ops/adapters/reduce_numbers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_reduce_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;

// Output rows from 1,024 output pixels on are spread over the pool.
constexpr std::uint64_t POOL_FROM_PIXELS = 1024;

// Rows of a 16-bit box summed in 32-bit lanes before they join the 64-bit sums.
constexpr std::size_t SUM_ROWS = 65536;

// The rounded average (sum + n / 2) / n of n 16-bit samples, by one multiply
// where n is 2 .. 65,535: the dividend x is then below 65,536 n < 2^32, and with
// m = floor((2^64 - 1) / n) + 1 (at least 2^64 / n, less than 1 above it)
// x m / 2^64 exceeds x / n by less than 2^-32 < 1 / n, so its floor is x / n's.
// Other n divide.
struct RoundedDivide {
    std::uint64_t n, m;
    explicit RoundedDivide(std::uint64_t count)
        : n(count), m(count >= 2 && count < 65536 ? UINT64_MAX / count + 1 : 0) {}
    std::uint16_t of(std::uint64_t sum) const {
        const std::uint64_t x = sum + n / 2;
        if (m != 0) return static_cast<std::uint16_t>((static_cast<unsigned __int128>(x) * m) >> 64);
        return n == 0 ? 0 : static_cast<std::uint16_t>(x / n);
    }
};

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
                                                          std::uint32_t fy, bool swap) {
    const auto* buf = image.get_if<ImageLuma16>();
    const std::uint32_t w = image.width(), h = image.height();
    if (!buf || w == 0 || h == 0 || fx == 0 || fy == 0 || buf->as_raw().size() != std::size_t{w} * h)
        return std::nullopt;
    const std::uint32_t out_w = ceil_div(w, fx), out_h = ceil_div(h, fy);
    if (auto dims = checked_dims::CheckedDims::new_(out_w, out_h, 1); !dims)
        return VlmResult<DynamicImage>(std::unexpected(dims.error()));
    const std::uint32_t full_cols = w / fx, full_rows = h / fy;
    const std::uint16_t* src = buf->as_raw().data();
    std::vector<std::uint16_t> out(std::size_t{out_w} * out_h);
    const auto& rows = kernels::number_resample_rows();
    rows_of(out_w, out_h, [&](std::size_t lo, std::size_t hi) {
        std::vector<std::uint32_t> part(w);
        std::vector<std::uint64_t> sums(w);
        for (std::size_t r = lo; r < hi; ++r) {
            const std::size_t y0 = r * fy, bh = r < full_rows ? fy : h % fy;
            std::uint16_t* o = out.data() + r * out_w;
            const RoundedDivide full(std::uint64_t{fx} * bh), edge(std::uint64_t{w % fx} * bh);
            auto columns = [&](const auto* col) {
                for (std::uint32_t c = 0; c < out_w; ++c) {
                    const std::size_t x0 = std::size_t{c} * fx, bw = c < full_cols ? fx : w % fx;
                    std::uint64_t sum = 0;
                    for (std::size_t x = x0; x < x0 + bw; ++x) sum += col[x];
                    const std::uint16_t v = (c < full_cols ? full : edge).of(sum);
                    o[c] = swap ? std::byteswap(v) : v;
                }
            };
            if (bh <= SUM_ROWS) {  // the 32-bit sums are the box's columns
                std::fill(part.begin(), part.end(), 0u);
                rows.luma16_column_sums(src + y0 * w, w, bh, w, part.data(), swap);
                columns(part.data());
                continue;
            }
            std::fill(sums.begin(), sums.end(), 0);
            for (std::size_t y = y0; y < y0 + bh; y += SUM_ROWS) {
                std::fill(part.begin(), part.end(), 0u);
                rows.luma16_column_sums(src + y * w, w, std::min(SUM_ROWS, y0 + bh - y), w, part.data(), swap);
                for (std::uint32_t x = 0; x < w; ++x) sums[x] += part[x];
            }
            columns(sums.data());
        }
    });
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(std::uint64_t{w} * h / 8);
    record_pipeline_operation_scalar_tail(std::uint64_t{w} * h % 8);
    auto img = ImageLuma16::from_raw(out_w, out_h, std::move(out));
    if (!img) return std::nullopt;
    return VlmResult<DynamicImage>(DynamicImage(std::move(*img)));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
