#include "vellum/compute/pool_simd/ops/adapters/resample_digits.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_bands.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_rows_avx512.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace vr = vellum::ops::vlm_resize;

namespace {

// Windows of up to this many taps are left to the kernels made for them.
constexpr std::uint64_t SHORT_WINDOW = 8;

// Most source rows an output row of the ring may read.
constexpr std::uint64_t RING_ROWS = 8;

std::uint64_t widest(const vr::FilterCoeffs& c) {
    std::uint64_t n = 0;
    for (std::uint64_t k : c.tap_count) n = std::max(n, k);
    return n;
}

// Every window of the table inside the `in` source rows and its weights inside the
// weight list (the ring reads both without further checks).
bool windows_inside(const vr::FilterCoeffs& c, std::uint32_t in) {
    const std::size_t n = c.tap_count.size();
    if (c.xmin.size() != n || c.weight_offset.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = c.tap_count[i];
        if (k == 0) continue;
        if (c.xmin[i] > in || k > in - c.xmin[i]) return false;
        if (c.weight_offset[i] > c.weights.size() || k > c.weights.size() - c.weight_offset[i]) return false;
    }
    return true;
}

std::size_t grain_for(std::size_t row_work) {
    return std::clamp<std::size_t>(row_work == 0 ? 64 : 65536 / row_work, 1, 64);
}

}  // namespace

std::optional<DigitTables> digit_tables(const vr::FilterCoeffs& hc, std::uint32_t in_w, const vr::FilterCoeffs& vc,
                                        std::uint32_t in_h) {
    if (!avx512_vbmi_rows_available() || !kernels::digit_rows_available()) return std::nullopt;
    if (hc.tap_count.size() > in_w && vc.tap_count.size() > in_h) {
        // Enlargements of both sides with windows of four taps or more (Bicubic,
        // Lanczos): the horizontal digit rows, four digits a weight where three do
        // not hold it, and the vertical pass on a ring of rows in the CPU's 32-bit
        // form. Shorter windows (Bilinear, Box, Hamming) gained little or lost.
        if (widest(hc) < 4 || widest(vc) < 4 || widest(vc) > RING_ROWS || !windows_inside(vc, in_h) ||
            !vellum::ops::resize::fixed_point::fits_i32(vc))
            return std::nullopt;
        auto rows = kernels::digit_row_table(hc, in_w);
        if (!rows) rows = kernels::digit_row_table(hc, in_w, 4);
        if (!rows) return std::nullopt;
        return DigitTables{std::move(*rows), {}, true};
    }
    if (widest(hc) <= SHORT_WINDOW && widest(vc) <= SHORT_WINDOW) return std::nullopt;
    auto rows = kernels::digit_row_table(hc, in_w);
    if (!rows) return std::nullopt;
    auto columns = kernels::digit_column_table(vc, in_h);
    if (!columns) return std::nullopt;
    return DigitTables{std::move(*rows), std::move(*columns), false};
}

namespace {

// An output row from n <= RING_ROWS intermediate rows (rows[k], weights w[k]) in
// the CPU's 32-bit form, clip8 of the sum (the table fits 32 bits): a loop the
// compiler runs 16 lanes wide at the 512-bit level.
template <std::size_t N>
[[gnu::always_inline]] inline void ring_taps(std::uint8_t* __restrict o, const std::uint8_t* const* rows,
                                             const std::int32_t* w, std::size_t len) {
    const std::uint8_t* r[N];
    std::int32_t wk[N];
    for (std::size_t k = 0; k < N; ++k) r[k] = rows[k], wk[k] = w[k];
    for (std::size_t i = 0; i < len; ++i) {
        std::int32_t acc = 0;
        for (std::size_t k = 0; k < N; ++k) acc += wk[k] * r[k][i];
        o[i] = vellum::ops::resize::fixed_point::clip8(acc);
    }
}

PICTOR_CLONED_WIDE(void, ring_column,
                   (std::uint8_t * o, const std::uint8_t* const* rows, const std::int32_t* w, std::uint64_t n,
                    std::size_t len),
                   (o, rows, w, n, len)) {
    switch (n) {
        case 0: std::fill_n(o, len, std::uint8_t{0}); break;
        case 1: ring_taps<1>(o, rows, w, len); break;
        case 2: ring_taps<2>(o, rows, w, len); break;
        case 3: ring_taps<3>(o, rows, w, len); break;
        case 4: ring_taps<4>(o, rows, w, len); break;
        case 5: ring_taps<5>(o, rows, w, len); break;
        case 6: ring_taps<6>(o, rows, w, len); break;
        case 7: ring_taps<7>(o, rows, w, len); break;
        default: ring_taps<8>(o, rows, w, len); break;
    }
}

// Two output rows of the same window (an enlargement's neighbours), each source
// sample read once for both.
template <std::size_t N>
[[gnu::always_inline]] inline void ring_taps2(std::uint8_t* __restrict o0, std::uint8_t* __restrict o1,
                                              const std::uint8_t* const* rows, const std::int32_t* w0,
                                              const std::int32_t* w1, std::size_t len) {
    const std::uint8_t* r[N];
    std::int32_t a[N], b[N];
    for (std::size_t k = 0; k < N; ++k) r[k] = rows[k], a[k] = w0[k], b[k] = w1[k];
    for (std::size_t i = 0; i < len; ++i) {
        std::int32_t s0 = 0, s1 = 0;
        for (std::size_t k = 0; k < N; ++k) {
            const std::int32_t v = r[k][i];
            s0 += a[k] * v;
            s1 += b[k] * v;
        }
        o0[i] = vellum::ops::resize::fixed_point::clip8(s0);
        o1[i] = vellum::ops::resize::fixed_point::clip8(s1);
    }
}

PICTOR_CLONED_WIDE(void, ring_column2,
                   (std::uint8_t * o0, std::uint8_t* o1, const std::uint8_t* const* rows, const std::int32_t* w0,
                    const std::int32_t* w1, std::uint64_t n, std::size_t len),
                   (o0, o1, rows, w0, w1, n, len)) {
    switch (n) {
        case 1: ring_taps2<1>(o0, o1, rows, w0, w1, len); break;
        case 2: ring_taps2<2>(o0, o1, rows, w0, w1, len); break;
        case 3: ring_taps2<3>(o0, o1, rows, w0, w1, len); break;
        case 4: ring_taps2<4>(o0, o1, rows, w0, w1, len); break;
        case 5: ring_taps2<5>(o0, o1, rows, w0, w1, len); break;
        case 6: ring_taps2<6>(o0, o1, rows, w0, w1, len); break;
        case 7: ring_taps2<7>(o0, o1, rows, w0, w1, len); break;
        default: ring_taps2<8>(o0, o1, rows, w0, w1, len); break;
    }
}

// Both passes output row by output row (from the last up, as the CPU writes a
// fresh result), for enlargements (windows of at most RING_ROWS taps): each source
// row an output row reads goes through the horizontal digit rows once, into a ring
// of `ring_rows` intermediate rows that stays in the core's nearer caches, and two
// neighbouring output rows of the same window are made together. A chunk of
// output rows makes again the rows it shares with the chunk after it.
void convolve_digits_ring(const DigitTables& t, const std::uint8_t* src, std::size_t in_row, std::size_t inter_row,
                          std::uint32_t out_w, std::uint32_t out_h, std::size_t ch, const vr::FilterCoeffs& vc,
                          std::uint64_t ring_rows, bool premultiply, std::uint8_t* out) {
    const std::size_t parts = 4 * compute::parallel::thread_count();
    const std::size_t grain = std::max<std::size_t>(32, (out_h + parts - 1) / parts);
    compute::parallel::parallel_for(0, out_h, grain, [&](std::size_t a, std::size_t b) {
        thread_local kernels::DigitPlanes planes;
        raster::samples::OverwriteVector<std::uint8_t> ring;  // every slot made before it is read
        ring.resize(static_cast<std::size_t>(ring_rows) * inter_row);
        std::uint64_t held[RING_ROWS];
        std::fill_n(held, RING_ROWS, UINT64_MAX);
        const std::uint8_t* taps[RING_ROWS];
        for (std::size_t y = b; y-- > a;) {
            const std::uint64_t n = vc.tap_count[y];
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint64_t r = vc.xmin[y] + k;
                std::uint8_t* at = ring.data() + static_cast<std::size_t>(r % ring_rows) * inter_row;
                if (held[r % ring_rows] != r) {
                    kernels::digit_row(t.rows, src + r * in_row, ch, premultiply, at, planes);
                    held[r % ring_rows] = r;
                }
                taps[k] = at;
            }
            std::uint8_t* o = out + y * inter_row;
            const auto weights_of = [&](std::size_t row, std::int32_t* w) {
                for (std::uint64_t k = 0; k < n; ++k)
                    w[k] = static_cast<std::int32_t>(vc.weights[vc.weight_offset[row] + k]);
            };
            std::int32_t w[RING_ROWS], w_above[RING_ROWS];
            weights_of(y, w);
            if (n > 0 && y > a && vc.tap_count[y - 1] == n && vc.xmin[y - 1] == vc.xmin[y]) {
                // The row above reads the same source rows.
                weights_of(y - 1, w_above);
                ring_column2(o, o - inter_row, taps, w, w_above, n, inter_row);
                if (premultiply) {
                    vellum::ops::resize::alpha_rows::unpremultiply(o, out_w, ch);
                    vellum::ops::resize::alpha_rows::unpremultiply(o - inter_row, out_w, ch);
                }
                --y;
                continue;
            }
            ring_column(o, taps, w, n, inter_row);
            if (premultiply) vellum::ops::resize::alpha_rows::unpremultiply(o, out_w, ch);
        }
    });
}

}  // namespace

void convolve_digits(const DigitTables& t, const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w,
                     std::uint32_t out_h, std::size_t ch, const vr::FilterCoeffs& vc, bool premultiply,
                     std::uint8_t* out) {
    premultiply = premultiply && (ch == 2 || ch == 4);
    const std::size_t in_row = std::size_t{in_w} * ch;
    const std::size_t inter_row = std::size_t{out_w} * ch;
    if (t.ring) {
        convolve_digits_ring(t, src, in_row, inter_row, out_w, out_h, ch, vc, std::max<std::uint64_t>(widest(vc), 1),
                             premultiply, out);
        return;
    }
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
