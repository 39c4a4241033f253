// The two passes of the 8-bit separable resize, in 22-bit fixed point. Each work
// item of the data-parallel pool writes one row of its pass's output.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::vlm_resize {

namespace {

constexpr std::int64_t ROUND = 2097152;  // 2^21, half of the 2^22 weight scale

template <typename Acc>
inline std::uint8_t clip8(Acc s) noexcept {
    const Acc v = (s + static_cast<Acc>(ROUND)) >> 22;  // arithmetic shift: floor
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Grain: enough rows per chunk that the pool overhead stays small.
std::size_t row_grain(std::size_t row_work) {
    const std::size_t g = row_work == 0 ? 64 : (65536 / row_work);
    return std::clamp<std::size_t>(g, 1, 64);
}

// True when every weighted sum of 8-bit samples (plus the rounding term) fits in a
// signed 32-bit accumulator; the sums are then computed in 32 bits with the same
// result.
bool fits_i32(const FilterCoeffs& c) {
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < c.tap_count.size(); ++i) {
        std::int64_t pos = 0, neg = 0;
        for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
            const std::int64_t w = c.weights[c.weight_offset[i] + k];
            (w > 0 ? pos : neg) += w;
        }
        worst = std::max({worst, pos, -neg});
        if (worst > (std::int64_t{1} << 40)) return false;
    }
    return worst * 255 + ROUND < (std::int64_t{1} << 31) - 1;
}

// Weights as the accumulator type: 32-bit when every sum fits in 32 bits (so each
// tap is one 32-bit multiply-add), else the 64-bit weights as they are.
template <typename Acc>
std::vector<Acc> weights_as(const FilterCoeffs& c) {
    return std::vector<Acc>(c.weights.begin(), c.weights.end());
}

template <std::size_t CH, typename Acc>
[[gnu::always_inline]] inline void horizontal_row(const std::uint8_t* __restrict row, std::uint32_t out_w, const FilterCoeffs& c,
                    const Acc* __restrict wts, std::uint8_t* __restrict out) {
    const std::uint64_t* __restrict taps = c.tap_count.data();
    const std::uint64_t* __restrict offs = c.weight_offset.data();
    const auto* __restrict xmin = c.xmin.data();
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = taps[x];
        if (n == 0) continue;
        const Acc* __restrict w = wts + offs[x];
        const std::uint8_t* __restrict s = row + xmin[x] * CH;
        Acc acc[CH] = {};
        for (std::uint64_t k = 0; k < n; ++k) {
            const Acc wk = w[k];
            for (std::size_t ch = 0; ch < CH; ++ch) acc[ch] += wk * s[k * CH + ch];
        }
        for (std::size_t ch = 0; ch < CH; ++ch) out[std::size_t{x} * CH + ch] = clip8(acc[ch]);
    }
}

// The 32-bit rows, compiled once per instruction set (see pictor/cpu_clones.hpp).
PICTOR_AVX2_CLONES void horizontal_row_1(const std::uint8_t* row, std::uint32_t out_w, const FilterCoeffs& c,
                                         const std::int32_t* wts, std::uint8_t* out) {
    horizontal_row<1, std::int32_t>(row, out_w, c, wts, out);
}
PICTOR_AVX2_CLONES void horizontal_row_2(const std::uint8_t* row, std::uint32_t out_w, const FilterCoeffs& c,
                                         const std::int32_t* wts, std::uint8_t* out) {
    horizontal_row<2, std::int32_t>(row, out_w, c, wts, out);
}
PICTOR_AVX2_CLONES void horizontal_row_3(const std::uint8_t* row, std::uint32_t out_w, const FilterCoeffs& c,
                                         const std::int32_t* wts, std::uint8_t* out) {
    horizontal_row<3, std::int32_t>(row, out_w, c, wts, out);
}
PICTOR_AVX2_CLONES void horizontal_row_4(const std::uint8_t* row, std::uint32_t out_w, const FilterCoeffs& c,
                                         const std::int32_t* wts, std::uint8_t* out) {
    horizontal_row<4, std::int32_t>(row, out_w, c, wts, out);
}

template <std::size_t CH, typename Acc>
void horizontal_row_any(const std::uint8_t* row, std::uint32_t out_w, const FilterCoeffs& c, const Acc* wts,
                        std::uint8_t* out) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        if constexpr (CH == 1) horizontal_row_1(row, out_w, c, wts, out);
        else if constexpr (CH == 2) horizontal_row_2(row, out_w, c, wts, out);
        else if constexpr (CH == 3) horizontal_row_3(row, out_w, c, wts, out);
        else horizontal_row_4(row, out_w, c, wts, out);
    } else {
        horizontal_row<CH, Acc>(row, out_w, c, wts, out);
    }
}

// One tap of the vertical pass over a whole row, and the final clip, 32-bit.
PICTOR_AVX2_CLONES void vertical_first_i32(std::int32_t* __restrict acc, const std::uint8_t* __restrict r,
                                           std::int32_t w, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) acc[i] = w * r[i];
}
PICTOR_AVX2_CLONES void vertical_tap_i32(std::int32_t* __restrict acc, const std::uint8_t* __restrict r,
                                         std::int32_t w, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) acc[i] += w * r[i];
}
PICTOR_AVX2_CLONES void vertical_clip_i32(std::uint8_t* __restrict o, const std::int32_t* __restrict acc,
                                          std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) o[i] = clip8(acc[i]);
}

template <typename Acc>
void vertical_first(Acc* __restrict acc, const std::uint8_t* __restrict r, Acc w, std::size_t len) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        vertical_first_i32(acc, r, w, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) acc[i] = w * r[i];
    }
}
template <typename Acc>
void vertical_tap(Acc* __restrict acc, const std::uint8_t* __restrict r, Acc w, std::size_t len) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        vertical_tap_i32(acc, r, w, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) acc[i] += w * r[i];
    }
}
template <typename Acc>
void vertical_clip(std::uint8_t* __restrict o, const Acc* __restrict acc, std::size_t len) {
    if constexpr (std::is_same_v<Acc, std::int32_t>) {
        vertical_clip_i32(o, acc, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) o[i] = clip8(acc[i]);
    }
}

template <std::size_t CH, typename Acc>
void horizontal_rows(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                     const FilterCoeffs& c, bool premultiply, std::uint8_t* out) {
    const std::size_t in_row = std::size_t{in_w} * CH;
    const std::size_t out_row = std::size_t{out_w} * CH;
    const std::vector<Acc> wts = weights_as<Acc>(c);
    compute::parallel::parallel_for(0, in_h, row_grain(c.weights.size() * CH + in_row), [&](std::size_t lo,
                                                                                             std::size_t hi) {
        std::vector<std::uint8_t> pm;
        if (premultiply) pm.resize(in_row);
        for (std::size_t y = lo; y < hi; ++y) {
            const std::uint8_t* row = src + y * in_row;
            if (premultiply) {
                std::copy(row, row + in_row, pm.begin());
                premultiply::premultiply_pixels_exact(pm.data(), in_w, CH);
                row = pm.data();
            }
            horizontal_row_any<CH, Acc>(row, out_w, c, wts.data(), out + y * out_row);
        }
    });
}

template <std::size_t CH>
void horizontal_impl(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                     const FilterCoeffs& c, bool premultiply, std::uint8_t* out) {
    if (fits_i32(c))
        horizontal_rows<CH, std::int32_t>(src, in_w, in_h, out_w, c, premultiply, out);
    else
        horizontal_rows<CH, std::int64_t>(src, in_w, in_h, out_w, c, premultiply, out);
}

// Output row y: the weighted sum of whole intermediate rows, accumulated row by
// row so that memory is walked sequentially. The integer sums are exact, so the
// order of the taps does not change the result.
// `inter` holds the intermediate rows from `first_row` on; output rows
// [y_begin, y_end) are written.
template <std::size_t CH, bool ALPHA, typename Acc>
void vertical_impl(const std::uint8_t* inter, std::uint64_t first_row, std::uint32_t out_w, std::uint32_t y_begin,
                   std::uint32_t y_end, const FilterCoeffs& c, std::uint8_t* out) {
    const std::size_t row_len = std::size_t{out_w} * CH;
    const std::vector<Acc> wts = weights_as<Acc>(c);
    compute::parallel::parallel_for(y_begin, y_end, row_grain(row_len * 4), [&](std::size_t lo, std::size_t hi) {
        const std::size_t len = row_len;
        std::vector<Acc> acc_row(len);
        Acc* __restrict acc = acc_row.data();
        for (std::size_t y = lo; y < hi; ++y) {
            std::uint8_t* __restrict o = out + y * len;
            const std::uint64_t n = c.tap_count[y];
            if (n == 0) {
                std::fill(o, o + len, std::uint8_t{0});
                continue;
            }
            const Acc* w = wts.data() + c.weight_offset[y];
            const std::uint8_t* base = inter + (c.xmin[y] - first_row) * len;
            vertical_first<Acc>(acc, base, w[0], len);
            for (std::uint64_t k = 1; k < n; ++k) vertical_tap<Acc>(acc, base + k * len, w[k], len);
            vertical_clip<Acc>(o, acc, len);
            if constexpr (ALPHA) {
                for (std::size_t p = 0; p < len; p += CH) {
                    const std::uint8_t a = o[p + CH - 1];
                    for (std::size_t ch = 0; ch + 1 < CH; ++ch)
                        o[p + ch] = premultiply::unpremultiply_byte_f64(o[p + ch], a);
                }
            }
        }
    });
}

template <bool ALPHA>
void vertical_dispatch(const std::uint8_t* inter, std::uint64_t first_row, std::uint32_t out_w, std::uint32_t y_begin,
                       std::uint32_t y_end, std::size_t ch, const FilterCoeffs& c, std::uint8_t* out) {
    if (fits_i32(c)) {
        switch (ch) {
            case 1: vertical_impl<1, false, std::int32_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
            case 2: vertical_impl<2, ALPHA, std::int32_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
            case 3: vertical_impl<3, false, std::int32_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
            default: vertical_impl<4, ALPHA, std::int32_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
        }
        return;
    }
    switch (ch) {
        case 1: vertical_impl<1, false, std::int64_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
        case 2: vertical_impl<2, ALPHA, std::int64_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
        case 3: vertical_impl<3, false, std::int64_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
        default: vertical_impl<4, ALPHA, std::int64_t>(inter, first_row, out_w, y_begin, y_end, c, out); break;
    }
}

}  // namespace

void horizontal_pass_rows(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                          std::size_t ch, const FilterCoeffs& coeffs, bool premultiply, std::uint8_t* out) {
    switch (ch) {
        case 1: horizontal_impl<1>(src, in_w, in_h, out_w, coeffs, false, out); break;
        case 2: horizontal_impl<2>(src, in_w, in_h, out_w, coeffs, premultiply, out); break;
        case 3: horizontal_impl<3>(src, in_w, in_h, out_w, coeffs, false, out); break;
        default: horizontal_impl<4>(src, in_w, in_h, out_w, coeffs, premultiply, out); break;
    }
}

void vertical_pass_rows(const std::uint8_t* inter, std::uint32_t /*in_h*/, std::uint32_t out_w,
                        std::uint32_t out_h, std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out) {
    vertical_dispatch<false>(inter, 0, out_w, 0, out_h, ch, coeffs, out);
}

void vertical_pass_rows_alpha(const std::uint8_t* inter, std::uint32_t /*in_h*/, std::uint32_t out_w,
                              std::uint32_t out_h, std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out) {
    vertical_dispatch<true>(inter, 0, out_w, 0, out_h, ch, coeffs, out);
}

void resize_rows_banded(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w, std::uint32_t out_h,
                        std::size_t ch, const FilterCoeffs& horizontal, const FilterCoeffs& vertical,
                        bool premultiply, std::uint8_t* out) {
    // About 8 MiB of intermediate rows a band: small beside a large image, large
    // enough that the rows two bands both need (a filter's height) are few.
    constexpr std::size_t BAND_BYTES = std::size_t{8} << 20;
    const std::size_t in_row = std::size_t{in_w} * ch;
    const std::size_t inter_row = std::size_t{out_w} * ch;
    const std::uint64_t budget = std::max<std::size_t>(BAND_BYTES / std::max<std::size_t>(inter_row, 1), 1);
    std::vector<std::uint8_t> band;
    std::uint32_t y0 = 0;
    while (y0 < out_h) {
        // The output rows [y0, y1) and the source rows [lo, hi) they read.
        std::uint64_t lo = UINT64_MAX;
        std::uint64_t hi = 0;
        std::uint32_t y1 = y0;
        while (y1 < out_h) {
            std::uint64_t nlo = lo;
            std::uint64_t nhi = hi;
            if (const std::uint64_t n = vertical.tap_count[y1]; n != 0) {
                nlo = std::min(lo, vertical.xmin[y1]);
                nhi = std::max(hi, vertical.xmin[y1] + n);
            }
            if (y1 > y0 && nhi > nlo && nhi - nlo > budget) break;
            lo = nlo;
            hi = nhi;
            ++y1;
        }
        if (hi <= lo) lo = hi = 0;  // rows without taps read nothing
        band.resize(static_cast<std::size_t>(hi - lo) * inter_row);
        if (hi > lo) {
            horizontal_pass_rows(src + lo * in_row, in_w, static_cast<std::uint32_t>(hi - lo), out_w, ch, horizontal,
                                 premultiply, band.data());
        }
        if (premultiply)
            vertical_dispatch<true>(band.data(), lo, out_w, y0, y1, ch, vertical, out);
        else
            vertical_dispatch<false>(band.data(), lo, out_w, y0, y1, ch, vertical, out);
        y0 = y1;
    }
}

}  // namespace vellum::ops::vlm_resize
