#include "vellum/compute/pool_simd/ops/kernels/point_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include <cstring>

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// Lanes j of a register whose first byte is band `phase` that belong to band c:
// (phase + j) mod C == c.
constexpr std::uint64_t band_lanes(std::size_t C, std::size_t phase, std::size_t c) {
    std::uint64_t m = 0;
    for (std::size_t j = 0; j < 64; ++j)
        if ((phase + j) % C == c) m |= std::uint64_t{1} << j;
    return m;
}

bool is_identity(const std::uint8_t* t) {
    for (std::size_t v = 0; v < 256; ++v)
        if (t[v] != v) return false;
    return true;
}

}  // namespace

ByteTablePlan plan_byte_tables(std::size_t channels, const std::uint8_t* tables) noexcept {
    ByteTablePlan plan;
    plan.channels = channels;
    plan.tables = tables;
    const std::size_t phases = 64 % channels == 0 ? 1 : channels;
    for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t* t = tables + 256 * c;
        std::uint64_t* target[3] = {};
        if (is_identity(t)) {
            for (std::size_t p = 0; p < phases; ++p) target[p] = &plan.keep[p];
        } else {
            std::size_t u = 0;
            while (u < plan.lookups && std::memcmp(plan.lookup[u], t, 256) != 0) ++u;
            if (u == plan.lookups) plan.lookup[plan.lookups++] = t;
            for (std::size_t p = 0; p < phases; ++p) target[p] = &plan.lanes[p][u];
        }
        for (std::size_t p = 0; p < phases; ++p) *target[p] |= band_lanes(channels, p, c);
    }
    return plan;
}

void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables) {
    lut_row_avx512(in, out, n, plan_byte_tables(channels, tables));
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <array>
#include <utility>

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

// A register's first byte is band (register index x 64) mod C: the phase steps
// by one register to the next for three bands and stays 0 for 1, 2 and 4.
template <std::size_t C>
constexpr std::size_t PHASES = 64 % C == 0 ? 1 : C;

// One register through U lookups (none: the register as it is), each lane
// keeping its own lookup or, in the `keep` lanes, its byte.
template <std::size_t U, bool Keep>
VELLUM_AVX512_VBMI inline __m512i map_lanes(const std::array<Band, U>& t, __m512i x,
                                             const std::array<__mmask64, U>& lanes, __mmask64 keep) {
    if constexpr (U == 0) {
        return x;
    } else {
        __m512i r = lookup(t[0], x);
        for (std::size_t u = 1; u < U; ++u) r = _mm512_mask_blend_epi8(lanes[u], r, lookup(t[u], x));
        if constexpr (Keep) r = _mm512_mask_blend_epi8(keep, r, x);
        return r;
    }
}

// The plan's tables and lane masks in registers.
template <std::size_t P, std::size_t U>
struct Loaded {
    std::array<Band, U> t;
    std::array<std::array<__mmask64, U>, P> lanes;
    std::array<__mmask64, P> keep;
};

template <std::size_t P, std::size_t U>
VELLUM_AVX512_VBMI inline Loaded<P, U> load_plan(const ByteTablePlan& plan) {
    Loaded<P, U> l;
    for (std::size_t u = 0; u < U; ++u) l.t[u] = load_band(plan.lookup[u]);
    for (std::size_t p = 0; p < P; ++p) {
        for (std::size_t u = 0; u < U; ++u) l.lanes[p][u] = plan.lanes[p][u];
        l.keep[p] = plan.keep[p];
    }
    return l;
}

// U distinct lookups (1 to C) of a plan of C bands, and whether some lanes keep
// their bytes: each register is looked up U times and the lanes are combined.
template <std::size_t C, std::size_t U, bool Keep>
VELLUM_AVX512_VBMI void lut_plan(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                 const ByteTablePlan& plan) {
    constexpr std::size_t P = PHASES<C>;
    // Registers per step: one full cycle of phases, at least two in flight.
    constexpr std::size_t R = P == 1 ? 2 : P;
    const auto l = load_plan<P, U>(plan);
    std::size_t i = 0;
    for (; i + 64 * R <= n; i += 64 * R) {
        __m512i x[R];
        for (std::size_t k = 0; k < R; ++k) x[k] = _mm512_loadu_si512(in + i + 64 * k);
        for (std::size_t k = 0; k < R; ++k)
            _mm512_storeu_si512(out + i + 64 * k, map_lanes<U, Keep>(l.t, x[k], l.lanes[k % P], l.keep[k % P]));
    }
    // i is a whole number of phase cycles here, so the next register has phase 0.
    for (std::size_t p = 0; i < n; i += 64, p = (p + 1) % P) {
        const std::size_t left = n - i;
        if (left >= 64) {
            const __m512i x = _mm512_loadu_si512(in + i);
            _mm512_storeu_si512(out + i, map_lanes<U, Keep>(l.t, x, l.lanes[p], l.keep[p]));
        } else {
            const __mmask64 k = (std::uint64_t{1} << left) - 1;
            const __m512i x = _mm512_maskz_loadu_epi8(k, in + i);
            _mm512_mask_storeu_epi8(out + i, k, map_lanes<U, Keep>(l.t, x, l.lanes[p], l.keep[p]));
        }
    }
}

using PlanRow = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, const ByteTablePlan&);

template <std::size_t C, bool Keep, std::size_t... U>
constexpr std::array<PlanRow, C> plan_rows(std::index_sequence<U...>) {
    return {&lut_plan<C, U + 1, Keep>...};
}

template <std::size_t C>
PlanRow plan_row(std::size_t lookups, bool keep) {
    static constexpr auto with_keep = plan_rows<C, true>(std::make_index_sequence<C>{});
    static constexpr auto without = plan_rows<C, false>(std::make_index_sequence<C>{});
    return (keep ? with_keep : without)[lookups - 1];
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
// registers of 64 pixels take the plan's three lane-mask phases in order.
template <std::size_t U, bool Keep>
VELLUM_AVX512_VBMI void expand3_plan(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                                     const ByteTablePlan& plan) {
    static constexpr auto lanes = make_expand_lanes();
    const auto l = load_plan<3, U>(plan);
    const __m512i pick[3] = {_mm512_loadu_si512(lanes[0].data()), _mm512_loadu_si512(lanes[1].data()),
                             _mm512_loadu_si512(lanes[2].data())};
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(in + i);
        for (std::size_t k = 0; k < 3; ++k)
            _mm512_storeu_si512(out + 3 * i + 64 * k,
                                map_lanes<U, Keep>(l.t, spread(pick[k], x), l.lanes[k], l.keep[k]));
    }
    if (i < n) {
        const std::size_t left = n - i, bytes = 3 * left;  // left < 64: under 192 output bytes
        const __m512i x = _mm512_maskz_loadu_epi8((std::uint64_t{1} << left) - 1, in + i);
        for (std::size_t k = 0; k < 3 && 64 * k < bytes; ++k) {
            const std::size_t count = bytes - 64 * k >= 64 ? 64 : bytes - 64 * k;
            const __mmask64 m = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
            _mm512_mask_storeu_epi8(out + 3 * i + 64 * k, m,
                                    map_lanes<U, Keep>(l.t, spread(pick[k], x), l.lanes[k], l.keep[k]));
        }
    }
}

template <bool Keep, std::size_t... U>
constexpr std::array<PlanRow, 4> expand3_rows(std::index_sequence<U...>) {
    return {&expand3_plan<U, Keep>...};
}

}  // namespace

void expand3_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const ByteTablePlan& plan) {
    static constexpr auto with_keep = expand3_rows<true>(std::make_index_sequence<4>{});
    static constexpr auto without = expand3_rows<false>(std::make_index_sequence<4>{});
    const bool keep = (plan.keep[0] | plan.keep[1] | plan.keep[2]) != 0;
    (keep ? with_keep : without)[plan.lookups](in, out, n, plan);
}

bool avx512_point_rows_supported() noexcept {
    return avx512_vbmi_processor();
}

void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const ByteTablePlan& plan) {
    if (plan.lookups == 0) {  // every band the identity
        if (in != out && n != 0) std::memcpy(out, in, n);
        return;
    }
    const bool keep = (plan.keep[0] | plan.keep[1] | plan.keep[2]) != 0;
    switch (plan.channels) {
        case 1: plan_row<1>(plan.lookups, keep)(in, out, n, plan); break;
        case 2: plan_row<2>(plan.lookups, keep)(in, out, n, plan); break;
        case 3: plan_row<3>(plan.lookups, keep)(in, out, n, plan); break;
        default: plan_row<4>(plan.lookups, keep)(in, out, n, plan); break;
    }
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no 512-bit rows on this target: the scalar rows stand in

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

bool avx512_point_rows_supported() noexcept { return false; }

void expand3_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const ByteTablePlan& plan) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = plan.tables[256 * c + in[i]];
}

void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const ByteTablePlan& plan) {
    scalar_point_rows().lut(in, out, n, plan.channels, plan.tables);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
