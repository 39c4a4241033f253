// Four-channel rows of wide windows across output pixels: see wide_words.hpp.
#include "vellum/ops/resize/wide_words.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/tap_words.hpp"

namespace vellum::ops::resize::wide_words {

namespace {

// Tap k for all pixels: s0..s3 (+)= w[x] * byte c of the word at src + start[x].
PICTOR_CLONED(void, tap_all,
              (const std::uint8_t* src, const std::int32_t* __restrict start, const std::int32_t* __restrict w,
               std::int32_t* __restrict s0, std::int32_t* __restrict s1, std::int32_t* __restrict s2,
               std::int32_t* __restrict s3, std::size_t n, bool first),
              (src, start, w, s0, s1, s2, s3, n, first)) {
    // The first tap stores its products instead of adding them, so the sums buffer never needs
    // clearing before a row. run_row sets first only for k == 0.
    if (first) {
        for (std::size_t x = 0; x < n; ++x) {
            std::uint32_t word;
            // A four-byte memcpy reads the source pixel at any alignment. build accepts only
            // little-endian machines, so byte c of the word is channel c of the pixel.
            std::memcpy(&word, src + start[x], 4);
            const std::int32_t wk = w[x];
            s0[x] = wk * static_cast<std::int32_t>(word & 0xFF);
            s1[x] = wk * static_cast<std::int32_t>((word >> 8) & 0xFF);
            s2[x] = wk * static_cast<std::int32_t>((word >> 16) & 0xFF);
            // Shifting a 32-bit word right by 24 leaves only its top byte, so no mask is needed.
            s3[x] = wk * static_cast<std::int32_t>(word >> 24);
        }
        return;
    }
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t word;
        std::memcpy(&word, src + start[x], 4);
        const std::int32_t wk = w[x];
        s0[x] += wk * static_cast<std::int32_t>(word & 0xFF);
        s1[x] += wk * static_cast<std::int32_t>((word >> 8) & 0xFF);
        s2[x] += wk * static_cast<std::int32_t>((word >> 16) & 0xFF);
        s3[x] += wk * static_cast<std::int32_t>(word >> 24);
    }
}

// Each pixel's four channel sums become bytes through fixed_point::clip8 and are written as one
// packed word at out + 4 * x, with channel 0 in the low byte.
PICTOR_CLONED(void, store_pixels,
              (const std::int32_t* __restrict s0, const std::int32_t* __restrict s1,
               const std::int32_t* __restrict s2, const std::int32_t* __restrict s3, std::uint8_t* __restrict out,
               std::size_t n),
              (s0, s1, s2, s3, out, n)) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t px = std::uint32_t{fixed_point::clip8(s0[x])} |
                                 std::uint32_t{fixed_point::clip8(s1[x])} << 8 |
                                 std::uint32_t{fixed_point::clip8(s2[x])} << 16 |
                                 std::uint32_t{fixed_point::clip8(s3[x])} << 24;
        std::memcpy(out + 4 * x, &px, 4);
    }
}

}  // namespace

std::optional<WideWords> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels) {
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    if (channels != 4) return std::nullopt;
    std::uint64_t taps = 0;
    for (std::uint64_t n : coeffs.tap_count) taps = std::max(taps, n);
    const std::size_t out_w = coeffs.tap_count.size();
    // A window no wider than tap_words::MAX_TAPS is refused here. So is one wider than the row,
    // which could not be moved inside it. The bound on taps * out_w caps the weight table at 2^24
    // entries.
    if (taps <= tap_words::MAX_TAPS || taps > in_w || taps * out_w > (std::uint64_t{1} << 24)) return std::nullopt;
    WideWords t;
    t.taps = static_cast<std::size_t>(taps);
    t.pixels = out_w;
    t.start.resize(out_w);
    t.weights.assign(t.taps * out_w, 0);
    for (std::size_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = coeffs.tap_count[x];
        // The padded window [first, first + taps) holds the column's taps and ends
        // inside the row; a column without taps keeps all weights zero (its bytes
        // come out 0, as the per-column loop writes them).
        const std::uint64_t first = n == 0 ? 0 : std::min<std::uint64_t>(coeffs.xmin[x], in_w - taps);
        const std::uint64_t lead = n == 0 ? 0 : coeffs.xmin[x] - first;
        // Offsets are kept in bytes, four per pixel, so tap_all adds them straight to a byte
        // pointer.
        t.start[x] = static_cast<std::int32_t>(first * 4);
        for (std::uint64_t k = 0; k < n; ++k)
            t.weights[(lead + k) * out_w + x] = static_cast<std::int32_t>(coeffs.weights[coeffs.weight_offset[x] + k]);
    }
    return t;
}

// Tap k moves the row pointer by k pixels, so start[x] + 4k is the k-th pixel of x's window, and
// takes the k-th block of n weights. The four channel sums are consecutive planes of n values
// inside sums.
void run_row(const WideWords& t, const std::uint8_t* row, std::uint8_t* out, Sums& sums) {
    const std::size_t n = t.pixels;
    sums.resize(4 * n);
    std::int32_t* s = sums.data();
    for (std::size_t k = 0; k < t.taps; ++k)
        tap_all(row + 4 * k, t.start.data(), t.weights.data() + k * n, s, s + n, s + 2 * n, s + 3 * n, n, k == 0);
    store_pixels(s, s + n, s + 2 * n, s + 3 * n, out, n);
}

}  // namespace vellum::ops::resize::wide_words
