#include "vellum/compute/pool_simd/ops/adapters/resample_digits.hpp"

#include <algorithm>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_bands.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_rows_avx512.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace vr = vellum::ops::vlm_resize;

namespace {

// Windows of up to this many taps are left to the kernels made for them.
constexpr std::uint64_t SHORT_WINDOW = 8;

std::uint64_t widest(const vr::FilterCoeffs& c) {
    std::uint64_t n = 0;
    for (std::uint64_t k : c.tap_count) n = std::max(n, k);
    return n;
}

std::size_t grain_for(std::size_t row_work) {
    return std::clamp<std::size_t>(row_work == 0 ? 64 : 65536 / row_work, 1, 64);
}

}  // namespace

std::optional<DigitTables> digit_tables(const vr::FilterCoeffs& hc, std::uint32_t in_w, const vr::FilterCoeffs& vc,
                                        std::uint32_t in_h) {
    if (!avx512_vbmi_rows_available() || !kernels::digit_rows_available()) return std::nullopt;
    if (widest(hc) <= SHORT_WINDOW && widest(vc) <= SHORT_WINDOW) return std::nullopt;
    auto rows = kernels::digit_row_table(hc, in_w);
    if (!rows) return std::nullopt;
    auto columns = kernels::digit_column_table(vc, in_h);
    if (!columns) return std::nullopt;
    return DigitTables{std::move(*rows), std::move(*columns)};
}

void convolve_digits(const DigitTables& t, const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w,
                     std::uint32_t out_h, std::size_t ch, const vr::FilterCoeffs& vc, bool premultiply,
                     std::uint8_t* out) {
    premultiply = premultiply && (ch == 2 || ch == 4);
    const std::size_t in_row = std::size_t{in_w} * ch;
    const std::size_t inter_row = std::size_t{out_w} * ch;
    const std::uint64_t budget = band_row_budget(inter_row, vc);
    raster::samples::OverwriteVector<std::uint8_t> band;  // every byte read is written first
    std::uint32_t y1 = out_h;
    while (y1 > 0) {
        const auto [y0, lo, hi] = band_ending_at(vc, y1, budget);
        band.resize(static_cast<std::size_t>(hi - lo) * inter_row);
        compute::parallel::parallel_for(lo, hi, grain_for(in_row), [&](std::size_t a, std::size_t b) {
            thread_local kernels::DigitPlanes planes;
            for (std::size_t y = a; y < b; ++y)
                kernels::digit_row(t.rows, src + y * in_row, ch, premultiply, band.data() + (y - lo) * inter_row,
                                   planes);
        });
        compute::parallel::parallel_for(y0, y1, grain_for(inter_row * 4), [&](std::size_t a, std::size_t b) {
            for (std::size_t y = a; y < b; ++y) {
                std::uint8_t* o = out + y * inter_row;
                const std::uint64_t n = vc.tap_count[y];
                const std::uint8_t* base = n == 0 ? band.data() : band.data() + (vc.xmin[y] - lo) * inter_row;
                kernels::digit_column(base, inter_row, n, t.columns.words.data() + t.columns.offset[y],
                                      t.columns.groups[y], inter_row, o);
                if (premultiply) vellum::ops::resize::alpha_rows::unpremultiply(o, out_w, ch);
            }
        });
        y1 = y0;
    }
}

}  // namespace vellum::compute::pool_simd::ops::adapters
