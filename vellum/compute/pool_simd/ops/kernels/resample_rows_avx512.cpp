// 512-bit resample rows: see resample_rows_avx512.hpp. Every function that uses the
// instructions carries them as a target attribute, so the file builds with the
// library's baseline flags and runs only after digit_rows_available().
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/compute/pool_simd/ops/kernels/resample_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"
#include "vellum/ops/prefetch.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define VELLUM_DIGIT_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// The first k bytes of a 64-byte vector (k <= 64).

// Per channel c: byte i < 32 of the two-table permute of 32 pixels of CH bytes
// (128 bytes at most) is byte CH i + c, channel c of pixel i.
template <std::size_t CH>
VELLUM_DIGIT_ROWS inline void plane_indices(__m512i* idx) noexcept {
    for (std::size_t c = 0; c < CH; ++c) {
        alignas(64) std::uint8_t b[64] = {};
        for (std::size_t i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(CH * i + c);
        idx[c] = _mm512_load_si512(b);
    }
}

// The inverse for 16 pixels: byte j < 16 CH of the result is pixel j / CH,
// channel j % CH, from 16 bytes per channel side by side.
template <std::size_t CH>
VELLUM_DIGIT_ROWS inline __m512i pixel_index() noexcept {
    alignas(64) std::uint8_t b[64] = {};
    for (std::size_t j = 0; j < 16 * CH; ++j) b[j] = static_cast<std::uint8_t>(16 * (j % CH) + j / CH);
    return _mm512_load_si512(b);
}

// (c a + 127) / 255 of 32 colour bytes c and alpha bytes a (the low halves of the
// vectors), in 16-bit lanes: x = c a + 127 stays below 2^16, and
// floor(x / 255) = floor(floor(x 0x8081 / 2^16) / 2^7) for every such x (checked
// for all of them: the CPU's (x + 1 + (x >> 8)) >> 8 gives the same).
VELLUM_DIGIT_ROWS inline __m256i premultiply32(__m512i c, __m512i a16) noexcept {
    const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(c)), a16),
                                       _mm512_set1_epi16(127));
    return _mm512_cvtepi16_epi8(_mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(-32639)), 7));
}

// The row's channels into planes `stride` bytes apart, 32 pixels per step.
template <std::size_t CH, bool PREMULTIPLY>
VELLUM_DIGIT_ROWS void split_planes(const std::uint8_t* row, std::uint32_t w, std::uint8_t* planes,
                                    std::size_t stride) {
    __m512i idx[CH];
    plane_indices<CH>(idx);
    for (std::uint32_t x = 0; x < w; x += 32) {
        // The row streams from memory: every 64 pixels ask for the bytes of the
        // 64 that come four such steps later (vellum/ops/prefetch.hpp).
        if (x % 64 == 0) vellum::ops::prefetch::ahead(row, CH * (std::size_t{x} + 4 * 64), CH * 64);
        const std::uint32_t n = std::min<std::uint32_t>(32, w - x);
        const std::size_t bytes = std::size_t{n} * CH;
        const std::uint8_t* at = row + std::size_t{x} * CH;
        const __m512i v0 = _mm512_maskz_loadu_epi8(first_lanes_of_64(bytes), at);
        const __m512i v1 = bytes > 64 ? _mm512_maskz_loadu_epi8(first_lanes_of_64(bytes - 64), at + 64)
                                      : _mm512_setzero_si512();
        __m512i p[CH];
        for (std::size_t c = 0; c < CH; ++c) p[c] = _mm512_permutex2var_epi8(v0, idx[c], v1);
        const auto m = static_cast<__mmask32>(n == 32 ? ~0u : (1u << n) - 1);
        if constexpr (PREMULTIPLY) {
            const __m512i a16 = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(p[CH - 1]));
            for (std::size_t c = 0; c + 1 < CH; ++c)
                _mm256_mask_storeu_epi8(planes + c * stride + x, m, premultiply32(p[c], a16));
            _mm256_mask_storeu_epi8(planes + (CH - 1) * stride + x, m, _mm512_castsi512_si256(p[CH - 1]));
        } else {
            for (std::size_t c = 0; c < CH; ++c)
                _mm256_mask_storeu_epi8(planes + c * stride + x, m, _mm512_castsi512_si256(p[c]));
        }
    }
}

// clip8 of the digit sums before the byte clamp (bounded by the tables' check, so
// no step wraps): three digits (a 2^14 + b 2^7 + c + 2^21) >> 22; four put
// together from the top digit down, ((a 2^7 + b) 2^7 + c) 2^7 + d.
template <std::size_t N>
VELLUM_DIGIT_ROWS inline __m512i shifted_sum(const __m512i (&d)[N]) noexcept {
    const __m512i round = _mm512_set1_epi32(1 << 21);
    if constexpr (N == 3) {
        const __m512i s = _mm512_add_epi32(_mm512_slli_epi32(d[0], 14), _mm512_slli_epi32(d[1], 7));
        return _mm512_srai_epi32(_mm512_add_epi32(s, _mm512_add_epi32(d[2], round)), 22);
    } else {
        __m512i s = d[0];
        for (std::size_t q = 1; q < N; ++q) s = _mm512_add_epi32(_mm512_slli_epi32(s, 7), d[q]);
        return _mm512_srai_epi32(_mm512_add_epi32(s, round), 22);
    }
}

// The digit sums of each channel of a block, top digit first.
template <std::size_t CH, std::size_t N>
struct DigitSums {
    __m512i d[CH][N];
};

// Group g's four taps of every channel into `s`: one permute of each channel's
// window, one multiply-add per digit.
template <std::size_t CH, std::size_t N>
[[gnu::always_inline]] VELLUM_DIGIT_ROWS inline void add_group(DigitSums<CH, N>& s, const __m512i* lo,
                                                               const __m512i* hi, __m512i idx,
                                                               const std::int8_t* d) noexcept {
    __m512i w[N];
    for (std::size_t q = 0; q < N; ++q) w[q] = _mm512_loadu_si512(d + 64 * q);
    for (std::size_t c = 0; c < CH; ++c) {
        const __m512i taps = _mm512_permutex2var_epi8(lo[c], idx, hi[c]);
        for (std::size_t q = 0; q < N; ++q) s.d[c][q] = _mm512_dpbusd_epi32(s.d[c][q], taps, w[q]);
    }
}

// Blocks [k0, k1) of 16 outputs, channel planes `stride` apart, N digits a weight.
// STREAM: the plane is the source row itself, read from memory, so each block asks
// for the bytes of blocks about a kilobyte ahead (vellum/ops/prefetch.hpp). Rows of
// one or two channels add alternate groups into two sets of sums (the
// multiply-adds of one set wait on each other; two sets keep more in flight), added
// at the end: the same integer totals.
template <std::size_t CH, std::size_t N, bool STREAM = false>
VELLUM_DIGIT_ROWS void row_blocks(const DigitRowTable& t, const std::uint8_t* planes, std::size_t stride,
                                  std::size_t k0, std::size_t k1, std::uint8_t* out) {
    constexpr bool TWO_SETS = CH <= 2;
    const __m512i four = _mm512_set1_epi8(4), eight = _mm512_set1_epi8(8);
    const __m512i interleave = pixel_index<CH>();
    const std::size_t groups = t.groups, chunk = t.chunk;
    for (std::size_t k = k0; k < k1; ++k) {
        DigitSums<CH, N> s0, s1;
        for (std::size_t c = 0; c < CH; ++c)
            for (std::size_t q = 0; q < N; ++q) s0.d[c][q] = s1.d[c][q] = _mm512_setzero_si512();
        const __m512i first = _mm512_loadu_si512(t.index.data() + 64 * k);
        const std::int8_t* d = t.digits.data() + k * groups * N * 64;
        const std::uint8_t* p = planes + t.base[k];
        if constexpr (STREAM) vellum::ops::prefetch::ahead(p, 1024, 128);
        for (std::size_t g0 = 0; g0 < groups; g0 += chunk) {
            __m512i lo[CH], hi[CH];
            for (std::size_t c = 0; c < CH; ++c) {
                lo[c] = _mm512_loadu_si512(p + c * stride + 4 * g0);
                hi[c] = _mm512_loadu_si512(p + c * stride + 4 * g0 + 64);
            }
            __m512i idx = first;
            const std::size_t g1 = std::min(groups, g0 + chunk);
            std::size_t g = g0;
            if constexpr (TWO_SETS)
                for (; g + 2 <= g1; g += 2) {
                    add_group<CH, N>(s0, lo, hi, idx, d + N * 64 * g);
                    add_group<CH, N>(s1, lo, hi, _mm512_add_epi8(idx, four), d + N * 64 * (g + 1));
                    idx = _mm512_add_epi8(idx, eight);
                }
            // Unrolled: the compiler then keeps each sum in one register instead
            // of copying it to another and back on every pass (measured).
#pragma GCC unroll 4
            for (; g < g1; ++g) {
                add_group<CH, N>(s0, lo, hi, idx, d + N * 64 * g);
                idx = _mm512_add_epi8(idx, four);
            }
        }
        if constexpr (TWO_SETS)
            for (std::size_t c = 0; c < CH; ++c)
                for (std::size_t q = 0; q < N; ++q) s0.d[c][q] = _mm512_add_epi32(s0.d[c][q], s1.d[c][q]);
        const std::size_t n = std::min<std::size_t>(16, t.out_w - 16 * k);
        std::uint8_t* o = out + 16 * k * CH;
        __m128i bytes[CH];
        for (std::size_t c = 0; c < CH; ++c)
            bytes[c] = _mm512_cvtusepi32_epi8(_mm512_max_epi32(shifted_sum<N>(s0.d[c]), _mm512_setzero_si512()));
        if constexpr (CH == 1) {
            _mm_mask_storeu_epi8(o, static_cast<__mmask16>((1u << n) - 1), bytes[0]);
        } else {
            __m512i z = _mm512_castsi128_si512(bytes[0]);
            z = _mm512_inserti32x4(z, bytes[1], 1);
            if constexpr (CH > 2) z = _mm512_inserti32x4(z, bytes[2], 2);
            if constexpr (CH > 3) z = _mm512_inserti32x4(z, bytes[3], 3);
            _mm512_mask_storeu_epi8(o, first_lanes_of_64(n * CH), _mm512_permutexvar_epi8(interleave, z));
        }
    }
}

template <std::size_t CH, bool PREMULTIPLY, std::size_t N>
VELLUM_DIGIT_ROWS void digit_row_with(const DigitRowTable& t, const std::uint8_t* row, std::uint8_t* out,
                                      DigitPlanes& planes) {
    if constexpr (CH == 1 && !PREMULTIPLY) {
        // The blocks whose reads stay inside the row read it where it is; the
        // others read a copy of its end, followed by zeros.
        row_blocks<1, N, true>(t, row, 0, 0, t.direct, out);
        if (t.direct < t.blocks()) {
            std::memcpy(planes.bytes.data() + t.tail, row + t.tail, t.in_w - t.tail);
            row_blocks<1, N>(t, planes.bytes.data(), planes.stride, t.direct, t.blocks(), out);
        }
        return;
    }
    split_planes<CH, PREMULTIPLY>(row, t.in_w, planes.bytes.data(), planes.stride);
    row_blocks<CH, N>(t, planes.bytes.data(), planes.stride, 0, t.blocks(), out);
}

template <std::size_t CH, bool PREMULTIPLY>
VELLUM_DIGIT_ROWS void digit_row_of(const DigitRowTable& t, const std::uint8_t* row, std::uint8_t* out,
                                    DigitPlanes& planes) {
    if (t.digit_count == 4) digit_row_with<CH, PREMULTIPLY, 4>(t, row, out, planes);
    else digit_row_with<CH, PREMULTIPLY, 3>(t, row, out, planes);
}

// The three digit sums of one group of four taps, 64 columns.
VELLUM_DIGIT_ROWS void digit_column_impl(const std::uint8_t* base, std::size_t stride, std::uint64_t n,
                                         const std::uint32_t* words, std::uint32_t groups, std::size_t len,
                                         std::uint8_t* out) {
    for (std::size_t i = 0; i < len; i += 64) {
        const __mmask64 m = first_lanes_of_64(len - i);
        __m512i s[4][3];
        for (std::size_t q = 0; q < 4; ++q)
            for (std::size_t e = 0; e < 3; ++e) s[q][e] = _mm512_setzero_si512();
                // Unrolled for the reason of row_blocks'.
#pragma GCC unroll 4
        for (std::uint32_t g = 0; g < groups; ++g) {
            __m512i r[4];
            for (std::uint64_t u = 0; u < 4; ++u) {
                // Padded taps (zero weights) read the last source row again.
                const std::uint64_t k = std::min<std::uint64_t>(4 * std::uint64_t{g} + u, n - 1);
                r[u] = _mm512_maskz_loadu_epi8(m, base + k * stride + i);
            }
            // Lanes of four taps: within each 128-bit part, v[q] holds its columns
            // 4 q .. 4 q + 3.
            const __m512i t0 = _mm512_unpacklo_epi8(r[0], r[1]), t1 = _mm512_unpackhi_epi8(r[0], r[1]);
            const __m512i u0 = _mm512_unpacklo_epi8(r[2], r[3]), u1 = _mm512_unpackhi_epi8(r[2], r[3]);
            const __m512i v[4] = {_mm512_unpacklo_epi16(t0, u0), _mm512_unpackhi_epi16(t0, u0),
                                  _mm512_unpacklo_epi16(t1, u1), _mm512_unpackhi_epi16(t1, u1)};
            __m512i w[3];
            for (std::size_t e = 0; e < 3; ++e) w[e] = _mm512_set1_epi32(static_cast<int>(words[3 * g + e]));
            for (std::size_t q = 0; q < 4; ++q)
                for (std::size_t e = 0; e < 3; ++e) s[q][e] = _mm512_dpbusd_epi32(s[q][e], v[q], w[e]);
        }
        // The packs take the columns back to their order and clamp to [0, 255]
        // (the shifted sums fit 16 bits).
        const __m512i lo = _mm512_packs_epi32(shifted_sum<3>(s[0]), shifted_sum<3>(s[1]));
        const __m512i hi = _mm512_packs_epi32(shifted_sum<3>(s[2]), shifted_sum<3>(s[3]));
        _mm512_mask_storeu_epi8(out + i, m, _mm512_packus_epi16(lo, hi));
    }
}

}  // namespace

bool digit_rows_available() noexcept { return avx512_vbmi_processor() && __builtin_cpu_supports("avx512vnni"); }

void digit_row(const DigitRowTable& t, const std::uint8_t* row, std::size_t ch, bool premultiply, std::uint8_t* out,
               DigitPlanes& planes) {
    // Each plane: the row's samples, then zeros that the last windows read.
    const std::size_t stride = (std::size_t{t.in_w} + t.pad() + 63) / 64 * 64;
    if (planes.stride != stride || planes.bytes.size() < ch * stride) {
        planes.bytes.assign(4 * stride, 0);
        planes.stride = stride;
    }
    switch (ch) {
        case 1: return digit_row_of<1, false>(t, row, out, planes);
        case 2:
            return premultiply ? digit_row_of<2, true>(t, row, out, planes)
                               : digit_row_of<2, false>(t, row, out, planes);
        case 3: return digit_row_of<3, false>(t, row, out, planes);
        default:
            return premultiply ? digit_row_of<4, true>(t, row, out, planes)
                               : digit_row_of<4, false>(t, row, out, planes);
    }
}

void digit_column(const std::uint8_t* base, std::size_t stride, std::uint64_t n, const std::uint32_t* words,
                  std::uint32_t groups, std::size_t len, std::uint8_t* out) {
    digit_column_impl(base, stride, n, words, groups, len, out);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no AVX-512 rows on this target: never called (digit_rows_available() is false)

namespace vellum::compute::pool_simd::ops::kernels {

bool digit_rows_available() noexcept { return false; }

void digit_row(const DigitRowTable&, const std::uint8_t*, std::size_t, bool, std::uint8_t*, DigitPlanes&) {}

void digit_column(const std::uint8_t*, std::size_t, std::uint64_t, const std::uint32_t*, std::uint32_t,
                  std::size_t, std::uint8_t*) {}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
