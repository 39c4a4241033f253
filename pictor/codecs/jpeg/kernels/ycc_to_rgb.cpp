#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"

#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif
#include "pictor/numeric.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::kernels {

namespace {

using numeric::clamp_byte;

}  // namespace

PICTOR_CLONED(void, ycc_to_rgb_lanes,
              (std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
               std::span<std::uint8_t> rgb),
              (y, cb, cr, rgb), noexcept) {
    const std::size_t n = std::min({y.size(), cb.size(), cr.size(), rgb.size() / 3});
    // Every product stays within 32 bits (|116130 * 128| < 2^24), and >> of a negative
    // value is arithmetic. Chunks of planar results first (vectorised), then interleaved.
    constexpr std::size_t kChunk = 64;
    std::uint8_t r[kChunk], g[kChunk], b[kChunk];
    for (std::size_t start = 0; start < n; start += kChunk) {
        const std::size_t m = std::min(kChunk, n - start);
        const std::uint8_t* py = y.data() + start;
        const std::uint8_t* pb = cb.data() + start;
        const std::uint8_t* pr = cr.data() + start;
        for (std::size_t i = 0; i < m; ++i) {
            const std::int32_t l = py[i];
            const std::int32_t db = std::int32_t{pb[i]} - 128;
            const std::int32_t dr = std::int32_t{pr[i]} - 128;
            r[i] = clamp_byte(l + ((91881 * dr + 32768) >> 16));
            g[i] = clamp_byte(l + ((-22554 * db - 46802 * dr + 32768) >> 16));
            b[i] = clamp_byte(l + ((116130 * db + 32768) >> 16));
        }
        std::uint8_t* out = rgb.data() + 3 * start;
        for (std::size_t i = 0; i < m; ++i) {
            out[3 * i] = r[i];
            out[3 * i + 1] = g[i];
            out[3 * i + 2] = b[i];
        }
    }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

namespace {

// Sixteen pixels at a time in 16-bit lanes. Each product of the formulas above splits into a
// multiple of 65536 and a remainder whose factor fits 16 bits (91881 = 65536 + 26345,
// -46802 = -65536 + 18734, 116130 = 131072 - 14942); the multiple leaves the shift as a whole
// number (dr, -dr, 2 db), so
//   r = y + dr + ((26345 dr + 32768) >> 16)
//   g = y - dr + ((-22554 db + 18734 dr + 32768) >> 16)
//   b = y + 2 db + ((-14942 db + 32768) >> 16)
// are the same integers, and each bracket is one 16-bit multiply-add (the rounding term as
// 2 * 16384 or added after). Saturating packs clamp to 0..255 as `clamp_byte` does.
[[gnu::always_inline]] inline __m256i bracket(__m256i lo_pairs, __m256i hi_pairs, std::int16_t a, std::int16_t b,
                                              std::int32_t add) noexcept {
    const __m256i f = _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint16_t>(a) |
                                                                  std::uint32_t{static_cast<std::uint16_t>(b)} << 16));
    const __m256i k = _mm256_set1_epi32(add);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo_pairs, f), k), 16);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi_pairs, f), k), 16);
    return _mm256_packs_epi32(lo, hi);  // in-lane, undoing the in-lane unpacks of the pairs
}

// 16 bytes of each plane to 48 bytes of R, G, B triples.
[[gnu::always_inline]] inline void interleave_store(__m128i r, __m128i g, __m128i b, std::uint8_t* out) noexcept {
    alignas(16) static constexpr std::int8_t kMasks[3][3][16] = {
        // [output block][channel][byte]: the channel's source byte for each output byte, or -1.
        {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
         {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
         {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
        {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
         {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
         {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
        {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
         {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
         {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
    };
    const __m128i* m = reinterpret_cast<const __m128i*>(kMasks);
    for (int j = 0; j < 3; ++j) {
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m + 3 * j)),
                                                    _mm_shuffle_epi8(g, _mm_load_si128(m + 3 * j + 1))),
                                       _mm_shuffle_epi8(b, _mm_load_si128(m + 3 * j + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), v);
    }
}

void ycc_to_rgb_madd(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                     std::size_t n) noexcept {
    const __m256i centre = _mm256_set1_epi16(128), two = _mm256_set1_epi16(2);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
        const __m256i db = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i))), centre);
        const __m256i dr = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i))), centre);
        const __m256i r_off = bracket(_mm256_unpacklo_epi16(dr, two), _mm256_unpackhi_epi16(dr, two), 26345, 16384, 0);
        const __m256i g_off =
            bracket(_mm256_unpacklo_epi16(db, dr), _mm256_unpackhi_epi16(db, dr), -22554, 18734, 32768);
        const __m256i b_off = bracket(_mm256_unpacklo_epi16(db, two), _mm256_unpackhi_epi16(db, two), -14942, 16384, 0);
        const __m256i r = _mm256_add_epi16(_mm256_add_epi16(l, dr), r_off);
        const __m256i g = _mm256_add_epi16(_mm256_sub_epi16(l, dr), g_off);
        const __m256i b = _mm256_add_epi16(_mm256_add_epi16(l, _mm256_add_epi16(db, db)), b_off);
        const auto bytes = [](__m256i v) {
            return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        };
        interleave_store(bytes(r), bytes(g), bytes(b), out + 3 * i);
    }
    if (i < n) ycc_to_rgb_lanes({y + i, n - i}, {cb + i, n - i}, {cr + i, n - i}, {out + 3 * i, 3 * (n - i)});
}

}  // namespace

#pragma GCC pop_options
#endif

void ycc_to_rgb_batch(std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                      std::span<const std::uint8_t> cr, std::span<std::uint8_t> rgb) noexcept {
#if PICTOR_HAS_CLONES
    if (cpu::at_least(cpu::Level::X86_64_V3)) {
        const std::size_t n = std::min({y.size(), cb.size(), cr.size(), rgb.size() / 3});
        ycc_to_rgb_madd(y.data(), cb.data(), cr.data(), rgb.data(), n);
        return;
    }
#endif
    ycc_to_rgb_lanes(y, cb, cr, rgb);
}

}  // namespace pictor::codecs::jpeg::kernels
