#include "vellum/compute/pool_simd/ops/kernels/rank_rows_avx512.hpp"
#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <array>
#include <utility>

#include "vellum/compute/pool_simd/ops/kernels/rank_fixed_pair.hpp"

// The AVX-512 headers' permutes and masked loads start from a deliberately
// undefined register, which GCC's uninitialised-value analysis reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VELLUM_AVX512_RANK __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// The first n lanes (all 64 from n = 64 on).

// 64 bytes from p, or the first n of them (the rest 0) without touching more.
VELLUM_AVX512_RANK inline __m512i load64(const std::uint8_t* p, std::size_t n) {
    return n >= 64 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(first_lanes_of_64(n), p);
}
VELLUM_AVX512_RANK inline void store64(std::uint8_t* p, __m512i x, std::size_t n) {
    if (n >= 64)
        _mm512_storeu_si512(p, x);
    else
        _mm512_mask_storeu_epi8(p, first_lanes_of_64(n), x);
}

// ---- the generic rows, 64 bytes a step ----------------------------------------------

VELLUM_AVX512_RANK void sort_columns(std::uint8_t* rows, std::size_t stride, std::size_t n, const RankComparator* net,
                                     std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) {
        std::uint8_t* a = rows + net[c].first * stride;
        std::uint8_t* b = rows + net[c].second * stride;
        for (std::size_t i = 0; i < n; i += 64) {
            const std::size_t len = n - i;
            const __m512i x = load64(a + i, len), y = load64(b + i, len);
            store64(a + i, _mm512_min_epu8(x, y), len);
            store64(b + i, _mm512_max_epu8(x, y), len);
        }
    }
}

// Wires in memory (the network is only known at run time), 64 bytes each.
VELLUM_AVX512_RANK void select_bytes(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t ch,
                                     std::size_t row_bytes, const RankComparator* net, std::size_t count,
                                     std::size_t out_wire, std::uint8_t* out) {
    __m512i w[49];
    for (std::size_t i = 0; i < row_bytes; i += 64) {
        const std::size_t len = row_bytes - i;
        std::size_t wire = 0;
        for (std::uint32_t dx = 0; dx < size; ++dx)
            for (std::uint32_t r = 0; r < size; ++r, ++wire) w[wire] = load64(cols + r * stride + dx * ch + i, len);
        for (std::size_t c = 0; c < count; ++c) {
            const __m512i x = w[net[c].first], y = w[net[c].second];
            w[net[c].first] = _mm512_min_epu8(x, y);
            w[net[c].second] = _mm512_max_epu8(x, y);
        }
        store64(out + i, w[out_wire], len);
    }
}

// ---- pairs with networks fixed at compile time: wires in registers ---------------

[[gnu::always_inline]] VELLUM_AVX512_RANK inline void exchange(__m512i& a, __m512i& b) {
    const __m512i x = a;
    a = _mm512_min_epu8(x, b);
    b = _mm512_max_epu8(x, b);
}

template <const auto& NET, std::size_t... I>
[[gnu::always_inline]] VELLUM_AVX512_RANK inline void run_fixed(__m512i* w, std::index_sequence<I...>) {
    (exchange(w[NET[I].first], w[NET[I].second]), ...);
}

template <class P, std::uint32_t SIZE>
VELLUM_AVX512_RANK void select_pair_with(const std::uint8_t* cols, std::size_t stride, std::size_t ch,
                                         std::size_t row_bytes, const std::uint8_t* const* own_rows,
                                         std::uint8_t* const* out) {
    for (std::size_t i = 0; i < row_bytes; i += 64) {
        const std::size_t len = row_bytes - i;
        __m512i w[P::SHARED_N];
#pragma GCC unroll 64
        for (std::size_t wire = 0; wire < P::SHARED_N; ++wire)
            w[wire] = load64(cols + wire % (SIZE - 1) * stride + wire / (SIZE - 1) * ch + i, len);
        run_fixed<P::SHARED>(w, std::make_index_sequence<P::SHARED_COUNT>{});
#pragma GCC unroll 2
        for (std::size_t o = 0; o < 2; ++o) {
            __m512i q[P::M + SIZE];
#pragma GCC unroll 64
            for (std::size_t j = 0; j < P::M; ++j) q[j] = w[P::OUTS[j]];
#pragma GCC unroll 64
            for (std::size_t dx = 0; dx < SIZE; ++dx) q[P::M + dx] = load64(own_rows[o] + dx * ch + i, len);
            run_fixed<P::OWN>(q, std::make_index_sequence<P::OWN_COUNT>{});
            store64(out[o] + i, q[P::OWN_OUT], len);
        }
    }
}

struct PairKernels {
    template <class P, std::uint32_t SIZE>
    static constexpr FixedPairFn fn = &select_pair_with<P, SIZE>;
};
bool select_pair_fixed(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t rank,
                       std::size_t ch, std::size_t row_bytes, const std::uint8_t* const* own_rows,
                       std::uint8_t* const* out) {
    return run_fixed_pair<PairKernels>(cols, stride, size, rank, ch, row_bytes, own_rows, out);
}

// ---- the 3 x 3 median ----------------------------------------------------------------

VELLUM_AVX512_RANK inline __m512i mid3(__m512i x, __m512i y, __m512i z) {
    return _mm512_max_epu8(_mm512_min_epu8(x, y), _mm512_min_epu8(_mm512_max_epu8(x, y), z));
}

// A block of sorted window columns: lows, middles and highs.
struct Sorted3 {
    __m512i lo, mid, hi;
};

// The column (mn, mx, z) sorted, where mn <= mx.
VELLUM_AVX512_RANK inline Sorted3 sort_with(__m512i mn, __m512i mx, __m512i z) {
    return {_mm512_min_epu8(mn, z), _mm512_max_epu8(mn, _mm512_min_epu8(mx, z)), _mm512_max_epu8(mx, z)};
}

// Each lane of s moved up by `ch` lanes with the first pixel's bytes repeated
// into the top `ch` lanes: the block before the row's first one, as far as a
// window reads it.
VELLUM_AVX512_RANK inline Sorted3 before_first(const Sorted3& s, __m512i wrap) {
    return {_mm512_permutexvar_epi8(wrap, s.lo), _mm512_permutexvar_epi8(wrap, s.mid),
            _mm512_permutexvar_epi8(wrap, s.hi)};
}

// The median of the windows of block c: its columns at -ch (from p and c), 0
// and +ch (from c and n).
VELLUM_AVX512_RANK inline __m512i median_block(const Sorted3& p, const Sorted3& c, const Sorted3& n, __m512i left,
                                               __m512i right) {
    const __m512i l = _mm512_max_epu8(_mm512_max_epu8(_mm512_permutex2var_epi8(p.lo, left, c.lo), c.lo),
                                      _mm512_permutex2var_epi8(c.lo, right, n.lo));
    const __m512i h = _mm512_min_epu8(_mm512_min_epu8(_mm512_permutex2var_epi8(p.hi, left, c.hi), c.hi),
                                      _mm512_permutex2var_epi8(c.hi, right, n.hi));
    const __m512i m = mid3(_mm512_permutex2var_epi8(p.mid, left, c.mid), c.mid,
                           _mm512_permutex2var_epi8(c.mid, right, n.mid));
    return mid3(l, m, h);
}

// An address o bytes from p (o may be negative, or past the end) for a masked
// access whose live lanes all lie inside the row.
inline const std::uint8_t* masked_at(const std::uint8_t* p, std::ptrdiff_t o) {
    return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(o));
}

// Bytes o .. o + 63 of a row of n bytes taken as followed by a copy of its last
// `ch` bytes (the pixel after the last); lanes past that are 0. o < n + ch.
VELLUM_AVX512_RANK inline __m512i load_extended(const std::uint8_t* row, std::size_t o, std::size_t n, std::size_t ch) {
    if (o + 64 <= n) return _mm512_loadu_si512(row + o);
    const __mmask64 inside = o < n ? first_lanes_of_64(n - o) : 0;
    const __m512i x = _mm512_maskz_loadu_epi8(inside, masked_at(row, static_cast<std::ptrdiff_t>(o)));
    // Lane j past the row repeats byte o + j - ch.
    const __mmask64 repeat = first_lanes_of_64(n + ch - o) & ~inside;
    return _mm512_mask_loadu_epi8(x, repeat, masked_at(row, static_cast<std::ptrdiff_t>(o) - static_cast<std::ptrdiff_t>(ch)));
}

// The sorted columns of block o of both outputs (rows 1 and 2 shared).
template <bool TWO>
VELLUM_AVX512_RANK inline void sorted_block(const std::uint8_t* const* rows, std::size_t o, std::size_t n,
                                            std::size_t ch, Sorted3& s0, Sorted3& s1) {
    const __m512i a = load_extended(rows[0], o, n, ch), b = load_extended(rows[1], o, n, ch);
    const __m512i c = load_extended(rows[2], o, n, ch);
    const __m512i mn = _mm512_min_epu8(b, c), mx = _mm512_max_epu8(b, c);
    s0 = sort_with(mn, mx, a);
    if constexpr (TWO) s1 = sort_with(mn, mx, load_extended(rows[3], o, n, ch));
}

template <bool TWO>
VELLUM_AVX512_RANK void median3_rows(const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t n,
                                     std::size_t ch) {
    alignas(64) std::uint8_t left_idx[64], right_idx[64], wrap_idx[64];
    for (std::size_t j = 0; j < 64; ++j) {
        left_idx[j] = static_cast<std::uint8_t>(64 - ch + j);
        right_idx[j] = static_cast<std::uint8_t>(j + ch);
        wrap_idx[j] = static_cast<std::uint8_t>((j + ch) & 63);
    }
    const __m512i left = _mm512_load_si512(left_idx), right = _mm512_load_si512(right_idx);
    const __m512i wrap = _mm512_load_si512(wrap_idx);
    Sorted3 c0, c1, n0, n1;
    sorted_block<TWO>(rows, 0, n, ch, c0, c1);
    Sorted3 p0 = before_first(c0, wrap), p1 = p0;
    if constexpr (TWO) p1 = before_first(c1, wrap);
    n0 = n1 = c0;
    for (std::size_t o = 0; o < n; o += 64) {
        // The next block's first ch lanes are the columns after this block's last
        // byte (the repeated last pixel at the row's end).
        if (o + 64 < n + ch) sorted_block<TWO>(rows, o + 64, n, ch, n0, n1);
        store64(out[0] + o, median_block(p0, c0, n0, left, right), n - o);
        if constexpr (TWO) store64(out[1] + o, median_block(p1, c1, n1, left, right), n - o);
        p0 = c0, c0 = n0;
        if constexpr (TWO) p1 = c1, c1 = n1;
    }
}

VELLUM_AVX512_RANK void median3_padded(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                                       std::uint8_t* out, std::size_t row_bytes, std::size_t ch) {
    // Rows padded by one pixel: the unpadded rows start ch bytes in.
    const std::uint8_t* rows[4] = {a + ch, b + ch, c + ch, c + ch};
    std::uint8_t* outs[2] = {out, nullptr};
    median3_rows<false>(rows, outs, row_bytes, ch);
}

const RankRows& avx512_set() noexcept {
    static constinit pictor::fork_safe::OnceValue<RankRows> cell;
    return cell.get([] {
        RankRows s = vector_rank_rows();
        s.sort_columns = &sort_columns;
        s.select_bytes = &select_bytes;
        s.select_pair_fixed = &select_pair_fixed;
        s.median3 = &median3_padded;
        return s;
    });
}

}  // namespace

bool avx512_rank_rows_supported() noexcept {
    return avx512_vbmi_processor();
}

const RankRows& avx512_rank_rows() noexcept { return avx512_rank_rows_supported() ? avx512_set() : rank_rows(); }

void median3_rows_avx512(const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t row_bytes,
                         std::size_t ch) {
    if (out[1] != nullptr)
        median3_rows<true>(rows, out, row_bytes, ch);
    else
        median3_rows<false>(rows, out, row_bytes, ch);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no 512-bit rows on this target: the portable rows stand in

#include <algorithm>
#include <vector>

namespace vellum::compute::pool_simd::ops::kernels {

bool avx512_rank_rows_supported() noexcept { return false; }

const RankRows& avx512_rank_rows() noexcept { return rank_rows(); }

void median3_rows_avx512(const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t row_bytes,
                         std::size_t ch) {
    // Padded copies for the portable median rows.
    const std::size_t padded = row_bytes + 2 * ch;
    std::vector<std::uint8_t> p(4 * padded);
    for (std::size_t r = 0; r < 4; ++r) {
        std::uint8_t* d = p.data() + r * padded;
        for (std::size_t c = 0; c < ch; ++c) {
            d[c] = rows[r][c];
            d[ch + row_bytes + c] = rows[r][row_bytes - ch + c];
        }
        for (std::size_t i = 0; i < row_bytes; ++i) d[ch + i] = rows[r][i];
    }
    const auto& k = rank_rows();
    k.median3(p.data(), p.data() + padded, p.data() + 2 * padded, out[0], row_bytes, ch);
    if (out[1] != nullptr) k.median3(p.data() + padded, p.data() + 2 * padded, p.data() + 3 * padded, out[1], row_bytes, ch);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
