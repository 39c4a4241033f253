#include "vellum/compute/pool_simd/ops/kernels/point_rows_avx512.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <array>

#define VELLUM_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// Entries 0-63, 64-127, 128-191 and 192-255 of one band.
struct Band {
    __m512i q0, q1, q2, q3;
};

VELLUM_AVX512_VBMI inline Band load_band(const std::uint8_t* table) {
    return {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
            _mm512_loadu_si512(table + 192)};
}

// Each permute reads the index's low seven bits; its top bit picks the half.
VELLUM_AVX512_VBMI inline __m512i lookup(const Band& t, __m512i x) {
    const __m512i lo = _mm512_permutex2var_epi8(t.q0, x, t.q1);
    const __m512i hi = _mm512_permutex2var_epi8(t.q2, x, t.q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
}

// Lanes j of a register whose first byte is band `phase` that belong to band c:
// (phase + j) mod C == c.
constexpr std::uint64_t band_lanes(std::size_t C, std::size_t phase, std::size_t c) {
    std::uint64_t m = 0;
    for (std::size_t j = 0; j < 64; ++j)
        if ((phase + j) % C == c) m |= std::uint64_t{1} << j;
    return m;
}

// A register's first byte is band (register index x 64) mod C: the phase steps
// by one register to the next for three bands and stays 0 for 1, 2 and 4.
template <std::size_t C>
constexpr std::size_t PHASES = 64 % C == 0 ? 1 : C;

template <std::size_t C>
constexpr auto make_lane_masks() {
    std::array<std::array<std::uint64_t, C>, PHASES<C>> m{};
    for (std::size_t p = 0; p < PHASES<C>; ++p)
        for (std::size_t c = 0; c < C; ++c) m[p][c] = band_lanes(C, p, c);
    return m;
}

template <std::size_t C>
VELLUM_AVX512_VBMI inline __m512i lookup_bands(const Band (&t)[C], __m512i x, const std::array<std::uint64_t, C>& m) {
    __m512i r = lookup(t[0], x);
    for (std::size_t c = 1; c < C; ++c) r = _mm512_mask_blend_epi8(m[c], r, lookup(t[c], x));
    return r;
}

template <std::size_t C>
VELLUM_AVX512_VBMI void lut_bands(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                  const std::uint8_t* tables) {
    static constexpr auto masks = make_lane_masks<C>();
    constexpr std::size_t P = PHASES<C>;
    // Registers per step: one full cycle of phases, at least two in flight.
    constexpr std::size_t U = P == 1 ? 2 : P;
    Band t[C];
    for (std::size_t c = 0; c < C; ++c) t[c] = load_band(tables + 256 * c);
    std::size_t i = 0;
    for (; i + 64 * U <= n; i += 64 * U) {
        __m512i x[U];
        for (std::size_t u = 0; u < U; ++u) x[u] = _mm512_loadu_si512(in + i + 64 * u);
        for (std::size_t u = 0; u < U; ++u)
            _mm512_storeu_si512(out + i + 64 * u, lookup_bands<C>(t, x[u], masks[u % P]));
    }
    // i is a whole number of phase cycles here, so the next register has phase 0.
    for (std::size_t p = 0; i < n; i += 64, p = (p + 1) % P) {
        const std::size_t left = n - i;
        if (left >= 64) {
            _mm512_storeu_si512(out + i, lookup_bands<C>(t, _mm512_loadu_si512(in + i), masks[p]));
        } else {
            const __mmask64 k = (std::uint64_t{1} << left) - 1;
            _mm512_mask_storeu_epi8(out + i, k, lookup_bands<C>(t, _mm512_maskz_loadu_epi8(k, in + i), masks[p]));
        }
    }
}

// Byte j of output register k (of the three a register of n grey bytes makes)
// belongs to pixel (64k + j) / 3: the lane of the input byte it is made from.
constexpr std::array<std::array<std::uint8_t, 64>, 3> make_expand_lanes() {
    std::array<std::array<std::uint8_t, 64>, 3> m{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < 64; ++j) m[k][j] = static_cast<std::uint8_t>((64 * k + j) / 3);
    return m;
}

// Lane j of the result is lane pick[j] of x (pick < 64: either table operand).
// The two-register permute, as GCC 12's one-register form warns of its own
// uninitialised pass-through operand.
VELLUM_AVX512_VBMI inline __m512i spread(__m512i pick, __m512i x) { return _mm512_permutex2var_epi8(x, pick, x); }

// Output register k's first byte is band k (64k mod 3 == k), so the three
// registers of 64 pixels take the three lane-mask phases in order.
VELLUM_AVX512_VBMI void expand3_bands(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                      const std::uint8_t* tables) {
    static constexpr auto masks = make_lane_masks<3>();
    static constexpr auto lanes = make_expand_lanes();
    Band t[3];
    for (std::size_t c = 0; c < 3; ++c) t[c] = load_band(tables + 256 * c);
    const __m512i pick[3] = {_mm512_loadu_si512(lanes[0].data()), _mm512_loadu_si512(lanes[1].data()),
                             _mm512_loadu_si512(lanes[2].data())};
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(in + i);
        for (std::size_t k = 0; k < 3; ++k)
            _mm512_storeu_si512(out + 3 * i + 64 * k,
                                lookup_bands<3>(t, spread(pick[k], x), masks[k]));
    }
    if (i < n) {
        const std::size_t left = n - i, bytes = 3 * left;  // left < 64: under 192 output bytes
        const __m512i x = _mm512_maskz_loadu_epi8((std::uint64_t{1} << left) - 1, in + i);
        for (std::size_t k = 0; k < 3 && 64 * k < bytes; ++k) {
            const std::size_t count = bytes - 64 * k >= 64 ? 64 : bytes - 64 * k;
            const __mmask64 m = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
            _mm512_mask_storeu_epi8(out + 3 * i + 64 * k, m,
                                    lookup_bands<3>(t, spread(pick[k], x), masks[k]));
        }
    }
}

}  // namespace

void expand3_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables) {
    expand3_bands(in, out, n, tables);
}

bool avx512_point_rows_supported() noexcept {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables) {
    switch (channels) {
        case 1: lut_bands<1>(in, out, n, tables); break;
        case 2: lut_bands<2>(in, out, n, tables); break;
        case 3: lut_bands<3>(in, out, n, tables); break;
        default: lut_bands<4>(in, out, n, tables); break;
    }
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no 512-bit rows on this target: the scalar rows stand in

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

bool avx512_point_rows_supported() noexcept { return false; }

void expand3_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = tables[256 * c + in[i]];
}

void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables) {
    scalar_point_rows().lut(in, out, n, channels, tables);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
