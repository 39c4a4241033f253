// The two passes of the 8-bit separable resize, in 22-bit fixed point. Each work
// item of the data-parallel pool writes one row of its pass's output.
#include <algorithm>
#include <vector>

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

template <std::size_t CH, typename Acc>
void horizontal_row(const std::uint8_t* row, std::uint32_t out_w, const FilterCoeffs& c, std::uint8_t* out) {
    const std::int64_t* wts = c.weights.data();
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = c.tap_count[x];
        if (n == 0) continue;
        const std::int64_t* w = wts + c.weight_offset[x];
        const std::uint8_t* s = row + c.xmin[x] * CH;
        Acc acc[CH] = {};
        for (std::uint64_t k = 0; k < n; ++k) {
            const Acc wk = static_cast<Acc>(w[k]);
            for (std::size_t ch = 0; ch < CH; ++ch) acc[ch] += wk * s[k * CH + ch];
        }
        for (std::size_t ch = 0; ch < CH; ++ch) out[std::size_t{x} * CH + ch] = clip8(acc[ch]);
    }
}

template <std::size_t CH>
void horizontal_impl(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                     const FilterCoeffs& c, bool premultiply, std::uint8_t* out) {
    const std::size_t in_row = std::size_t{in_w} * CH;
    const std::size_t out_row = std::size_t{out_w} * CH;
    const bool narrow = fits_i32(c);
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
            if (narrow)
                horizontal_row<CH, std::int32_t>(row, out_w, c, out + y * out_row);
            else
                horizontal_row<CH, std::int64_t>(row, out_w, c, out + y * out_row);
        }
    });
}

// Output row y: the weighted sum of whole intermediate rows, accumulated row by
// row so that memory is walked sequentially. The integer sums are exact, so the
// order of the taps does not change the result.
template <std::size_t CH, bool ALPHA, typename Acc>
void vertical_impl(const std::uint8_t* inter, std::uint32_t out_w, std::uint32_t out_h, const FilterCoeffs& c,
                   std::uint8_t* out) {
    const std::size_t row_len = std::size_t{out_w} * CH;
    compute::parallel::parallel_for(0, out_h, row_grain(row_len * 4), [&](std::size_t lo, std::size_t hi) {
        std::vector<Acc> acc(row_len);
        for (std::size_t y = lo; y < hi; ++y) {
            std::uint8_t* o = out + y * row_len;
            const std::uint64_t n = c.tap_count[y];
            if (n == 0) {
                std::fill(o, o + row_len, std::uint8_t{0});
                continue;
            }
            std::fill(acc.begin(), acc.end(), Acc{0});
            const std::int64_t* w = c.weights.data() + c.weight_offset[y];
            const std::uint8_t* base = inter + c.xmin[y] * row_len;
            for (std::uint64_t k = 0; k < n; ++k) {
                const Acc wk = static_cast<Acc>(w[k]);
                const std::uint8_t* r = base + k * row_len;
                for (std::size_t i = 0; i < row_len; ++i) acc[i] += wk * r[i];
            }
            for (std::size_t i = 0; i < row_len; ++i) o[i] = clip8(acc[i]);
            if constexpr (ALPHA) {
                for (std::size_t p = 0; p < row_len; p += CH) {
                    const std::uint8_t a = o[p + CH - 1];
                    for (std::size_t ch = 0; ch + 1 < CH; ++ch)
                        o[p + ch] = premultiply::unpremultiply_byte_f64(o[p + ch], a);
                }
            }
        }
    });
}

template <bool ALPHA>
void vertical_dispatch(const std::uint8_t* inter, std::uint32_t out_w, std::uint32_t out_h, std::size_t ch,
                       const FilterCoeffs& c, std::uint8_t* out) {
    if (fits_i32(c)) {
        switch (ch) {
            case 1: vertical_impl<1, false, std::int32_t>(inter, out_w, out_h, c, out); break;
            case 2: vertical_impl<2, ALPHA, std::int32_t>(inter, out_w, out_h, c, out); break;
            case 3: vertical_impl<3, false, std::int32_t>(inter, out_w, out_h, c, out); break;
            default: vertical_impl<4, ALPHA, std::int32_t>(inter, out_w, out_h, c, out); break;
        }
        return;
    }
    switch (ch) {
        case 1: vertical_impl<1, false, std::int64_t>(inter, out_w, out_h, c, out); break;
        case 2: vertical_impl<2, ALPHA, std::int64_t>(inter, out_w, out_h, c, out); break;
        case 3: vertical_impl<3, false, std::int64_t>(inter, out_w, out_h, c, out); break;
        default: vertical_impl<4, ALPHA, std::int64_t>(inter, out_w, out_h, c, out); break;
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
    vertical_dispatch<false>(inter, out_w, out_h, ch, coeffs, out);
}

void vertical_pass_rows_alpha(const std::uint8_t* inter, std::uint32_t /*in_h*/, std::uint32_t out_w,
                              std::uint32_t out_h, std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out) {
    vertical_dispatch<true>(inter, out_w, out_h, ch, coeffs, out);
}

}  // namespace vellum::ops::vlm_resize
