// Four-channel rows of wide windows as 16-bit dot products: see wide_dots.hpp.
#include "vellum/ops/resize/wide_dots.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/tap_words.hpp"

namespace vellum::ops::resize::wide_dots {

namespace {

// Plane c holds the pairs (p, 128 p) of channel c of the row's n pixels; with
// PREMULTIPLY, p is the colour byte premultiplied by the pixel's alpha,
// premultiply::premultiply_byte(c, a) = floor((c a + 127) / 255), computed as
// (x + 1 + (x >> 8)) >> 8 with x = c a + 127 (equal for every x up to
// 255 * 255 + 127), so that the loop vectorises without a division.
template <std::size_t CH, bool PREMULTIPLY>
[[gnu::always_inline]] inline void split_body(const std::uint8_t* __restrict row, std::size_t n,
                                              std::int16_t* __restrict planes) {
    if constexpr (CH != 4) {
        // Without alpha: one plane per channel, side by side.
        for (std::size_t i0 = 0; i0 < n; i0 += 64) {
            prefetch::ahead(row, CH * (i0 + 4 * 64), CH * 64);
            const std::size_t i1 = std::min(n, i0 + 64);
            for (std::size_t i = i0; i < i1; ++i)
                for (std::size_t c = 0; c < CH; ++c) {
                    const std::int16_t p = row[CH * i + c];
                    planes[2 * n * c + 2 * i] = p;
                    planes[2 * n * c + 2 * i + 1] = static_cast<std::int16_t>(p * 128);
                }
        }
        return;
    }
    std::int16_t* __restrict p0 = planes;
    std::int16_t* __restrict p1 = planes + 2 * n;
    std::int16_t* __restrict p2 = planes + 4 * n;
    std::int16_t* __restrict p3 = planes + 6 * n;
    // Blocks of pixels, each asking for the source bytes four blocks ahead
    // (ops/prefetch.hpp).
    constexpr std::size_t BLOCK = 64;
    for (std::size_t i0 = 0; i0 < n; i0 += BLOCK) {
        prefetch::ahead(row, CH * (i0 + 4 * BLOCK), CH * BLOCK);
        const std::size_t i1 = std::min(n, i0 + BLOCK);
        for (std::size_t i = i0; i < i1; ++i) {
            std::uint32_t c0 = row[CH * i], c1 = row[CH * i + 1], c2 = row[CH * i + 2];
            const std::uint32_t a = row[CH * i + 3];
            if constexpr (PREMULTIPLY) {
                const auto pm = [a](std::uint32_t c) {
                    const std::uint32_t x = c * a + 127u;
                    return (x + 1u + (x >> 8)) >> 8;
                };
                c0 = pm(c0);
                c1 = pm(c1);
                c2 = pm(c2);
            }
            p0[2 * i] = static_cast<std::int16_t>(c0);
            p0[2 * i + 1] = static_cast<std::int16_t>(c0 * 128);
            p1[2 * i] = static_cast<std::int16_t>(c1);
            p1[2 * i + 1] = static_cast<std::int16_t>(c1 * 128);
            p2[2 * i] = static_cast<std::int16_t>(c2);
            p2[2 * i + 1] = static_cast<std::int16_t>(c2 * 128);
            p3[2 * i] = static_cast<std::int16_t>(a);
            p3[2 * i + 1] = static_cast<std::int16_t>(a * 128);
        }
    }
}

PICTOR_CLONED(void, split_planes,
              (const std::uint8_t* row, std::size_t n, std::int16_t* planes, std::size_t ch, bool premultiply),
              (row, n, planes, ch, premultiply)) {
    if (ch == 1) return split_body<1, false>(row, n, planes);
    if (ch == 3) return split_body<3, false>(row, n, planes);
    if (premultiply)
        split_body<4, true>(row, n, planes);
    else
        split_body<4, false>(row, n, planes);
}

// Every output pixel: CH dot products of its weights with its window in each
// plane, clipped to bytes. LEN is the window's length when it is one of the usual
// ones (a loop of fixed length unrolls into whole vectors, with no remainder), else 0.
template <std::size_t CH, std::size_t LEN>
[[gnu::always_inline]] inline void dots_of(const std::int16_t* __restrict weights, const std::int32_t* __restrict start,
                                           const std::int16_t* __restrict planes, std::size_t plane,
                                           std::size_t run_len, std::size_t n, std::uint8_t* __restrict out) {
    const std::size_t len = LEN != 0 ? LEN : run_len;
    for (std::size_t x = 0; x < n; ++x) {
        const std::int16_t* __restrict w = weights + x * len;
        const std::int16_t* __restrict s0 = planes + start[x];
        // Planes past the channel count alias the first: their sums go unused.
        const std::int16_t* __restrict s1 = CH > 1 ? s0 + plane : s0;
        const std::int16_t* __restrict s2 = CH > 2 ? s1 + plane : s0;
        const std::int16_t* __restrict s3 = CH > 3 ? s2 + plane : s0;
        std::int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (std::size_t j = 0; j < len; ++j) {
            const std::int32_t wj = w[j];
            a0 += wj * s0[j];
            if constexpr (CH > 1) a1 += wj * s1[j];
            if constexpr (CH > 2) a2 += wj * s2[j];
            if constexpr (CH > 3) a3 += wj * s3[j];
        }
        out[CH * x] = fixed_point::clip8(a0);
        if constexpr (CH > 1) out[CH * x + 1] = fixed_point::clip8(a1);
        if constexpr (CH > 2) out[CH * x + 2] = fixed_point::clip8(a2);
        if constexpr (CH > 3) out[CH * x + 3] = fixed_point::clip8(a3);
    }
}

template <std::size_t CH>
[[gnu::always_inline]] inline void dots_any(const std::int16_t* weights, const std::int32_t* start,
                                            const std::int16_t* planes, std::size_t plane, std::size_t len,
                                            std::size_t n, std::uint8_t* out) {
    switch (len) {
        case 32: return dots_of<CH, 32>(weights, start, planes, plane, len, n, out);
        case 48: return dots_of<CH, 48>(weights, start, planes, plane, len, n, out);
        case 64: return dots_of<CH, 64>(weights, start, planes, plane, len, n, out);
        case 80: return dots_of<CH, 80>(weights, start, planes, plane, len, n, out);
        case 96: return dots_of<CH, 96>(weights, start, planes, plane, len, n, out);
        default: return dots_of<CH, 0>(weights, start, planes, plane, len, n, out);
    }
}

PICTOR_CLONED(void, dot_pixels,
              (const std::int16_t* weights, const std::int32_t* start, const std::int16_t* planes, std::size_t plane,
               std::size_t len, std::size_t n, std::size_t ch, std::uint8_t* out),
              (weights, start, planes, plane, len, n, ch, out)) {
    if (ch == 1) return dots_any<1>(weights, start, planes, plane, len, n, out);
    if (ch == 3) return dots_any<3>(weights, start, planes, plane, len, n, out);
    dots_any<4>(weights, start, planes, plane, len, n, out);
}

}  // namespace

std::optional<WideDots> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels) {
    if ((channels != 1 && channels != 3 && channels != 4) || in_w > MAX_ROW) return std::nullopt;
    std::uint64_t taps = 0;
    for (std::uint64_t n : coeffs.tap_count) taps = std::max(taps, n);
    if (taps <= tap_words::MAX_TAPS) return std::nullopt;
    const std::uint64_t padded = (taps + 7) / 8 * 8;
    const std::size_t out_w = coeffs.tap_count.size();
    if (padded > in_w || 2 * padded * out_w > (std::uint64_t{1} << 24)) return std::nullopt;
    for (std::int64_t w : coeffs.weights)
        if (w < -(std::int64_t{1} << 22) || w >= (std::int64_t{1} << 22)) return std::nullopt;
    WideDots t;
    t.len = static_cast<std::size_t>(2 * padded);
    t.pixels = out_w;
    t.in_w = in_w;
    t.channels = channels;
    t.start.resize(out_w);
    t.weights.assign(t.len * out_w, 0);
    for (std::size_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = coeffs.tap_count[x];
        // The padded window [first, first + padded) holds the column's taps and ends
        // inside the row; a column without taps keeps all weights zero (its bytes
        // come out 0, as the per-column loop writes them).
        const std::uint64_t first = n == 0 ? 0 : std::min<std::uint64_t>(coeffs.xmin[x], in_w - padded);
        const std::uint64_t lead = n == 0 ? 0 : coeffs.xmin[x] - first;
        t.start[x] = static_cast<std::int32_t>(2 * first);
        std::int16_t* w = t.weights.data() + x * t.len;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::int64_t v = coeffs.weights[coeffs.weight_offset[x] + k];
            const std::int64_t hi = v >> 7;  // floor: lo = v - 128 hi is in [0, 128)
            w[2 * (lead + k)] = static_cast<std::int16_t>(v - 128 * hi);
            w[2 * (lead + k) + 1] = static_cast<std::int16_t>(hi);
        }
    }
    return t;
}

void run_row(const WideDots& t, const std::uint8_t* row, bool premultiply, std::uint8_t* out, Planes& planes) {
    const std::size_t plane = 2 * t.in_w;
    planes.resize(t.channels * plane);
    split_planes(row, t.in_w, planes.data(), t.channels, premultiply && t.channels == 4);
    dot_pixels(t.weights.data(), t.start.data(), planes.data(), plane, t.len, t.pixels, t.channels, out);
}

}  // namespace vellum::ops::resize::wide_dots
