// Compiled with the library's baseline flags: every function that uses 512-bit
// instructions carries its own target attribute and is reached only after the
// processor check in avx512_blur_rows().
#include "vellum/compute/pool_simd/ops/kernels/blur_rows_avx512.hpp"
#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// The AVX-512 headers start some forms from an undefined register, which the -Og
// build reports as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VELLUM_AVX512_BLUR __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {
namespace {

// The first n bytes (or u16 lanes) of a register.
inline __mmask64 bytes_mask(std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }
inline __mmask32 lanes_mask(std::size_t n) { return n >= 32 ? ~__mmask32{0} : (__mmask32{1} << n) - 1; }

// The rule of a pass on u16 window sums s and edge sums e, lane for lane:
//   (s ww + e fw + 2^23) >> 24
// with the weights cut at bit 12 so that each half is one multiply-add of the
// pair (s, e) (products and sums exact, as in the 128-bit rows), or where the
// whole radius has the CPU's checked high-multiply form, (s + add) mul >> 16.
struct Rule {
    __m512i lo, hi, half, add, mul;
};

VELLUM_AVX512_BLUR inline Rule rule_of(std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add,
                                       std::uint16_t div_mul) {
    const auto pair = [](std::uint32_t w, std::uint32_t f) { return static_cast<int>(f << 16 | w); };
    return {_mm512_set1_epi32(pair(ww & 4095u, fw & 4095u)), _mm512_set1_epi32(pair(ww >> 12, fw >> 12)),
            _mm512_set1_epi32(1 << 23), _mm512_set1_epi16(static_cast<short>(div_add)),
            _mm512_set1_epi16(static_cast<short>(div_mul))};
}

// One 32-bit lane of results from a lane of (sum, edges) pairs.
VELLUM_AVX512_BLUR inline __m512i weigh_pairs(__m512i pairs, const Rule& k) {
    const __m512i m2 = _mm512_slli_epi32(_mm512_madd_epi16(pairs, k.hi), 12);
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(m2, _mm512_madd_epi16(pairs, k.lo)), k.half), 24);
}

// Results 0..255 in the u16 lanes of s. The even lanes' pairs are the low halves
// of s with e shifted up, the odd lanes' the high halves of s shifted down with e:
// blends and shifts, no lane crossing.
template <bool DIV>
VELLUM_AVX512_BLUR inline __m512i weigh(__m512i s, __m512i e, const Rule& k) {
    if constexpr (DIV) {
        return _mm512_mulhi_epu16(_mm512_add_epi16(s, k.add), k.mul);
    } else {
        constexpr __mmask32 ODD = 0xAAAAAAAAu;
        const __m512i even = _mm512_mask_blend_epi16(ODD, s, _mm512_slli_epi32(e, 16));
        const __m512i odd = _mm512_mask_blend_epi16(ODD, _mm512_srli_epi32(s, 16), e);
        return _mm512_or_si512(weigh_pairs(even, k), _mm512_slli_epi32(weigh_pairs(odd, k), 16));
    }
}

// A 64-byte block as its even and its odd bytes in u16 lanes (masks and
// shifts, no lane crossing), and back.
VELLUM_AVX512_BLUR inline __m512i even_of(__m512i b) { return _mm512_and_si512(b, _mm512_set1_epi16(0x00FF)); }
VELLUM_AVX512_BLUR inline __m512i odd_of(__m512i b) { return _mm512_srli_epi16(b, 8); }
VELLUM_AVX512_BLUR inline __m512i join(__m512i even, __m512i odd) {
    return _mm512_or_si512(even, _mm512_slli_epi16(odd, 8));
}

// A block's results from its window sums; the weighed rule also takes the
// samples just outside the window, from the blocks at `left` and `right`.
template <bool DIV>
VELLUM_AVX512_BLUR inline __m512i results(__m512i se, __m512i so, __mmask64 m, const std::uint8_t* left,
                                          const std::uint8_t* right, const Rule& k) {
    __m512i ee = _mm512_setzero_si512(), eo = _mm512_setzero_si512();
    if constexpr (!DIV) {
        const __m512i l = _mm512_maskz_loadu_epi8(m, left), r = _mm512_maskz_loadu_epi8(m, right);
        ee = _mm512_add_epi16(even_of(l), even_of(r));
        eo = _mm512_add_epi16(odd_of(l), odd_of(r));
    }
    return join(weigh<DIV>(se, ee, k), weigh<DIV>(so, eo, k));
}

// ---- Along a row.

// Pixels of 1, 2 or 4 bytes: the block's even bytes (positions 2k) and odd bytes
// (2k + 1) in two registers. With 2 or 4 bytes each register holds whole channels
// CH / 2 lanes apart, so each runs its own sums; with 1 byte the sums at the odd
// positions run over the pairs' differences and the even ones are those less the
// odd position's difference. Permutes only for the running sums, none to widen
// or pack.
template <std::size_t CH, bool DIV>
VELLUM_AVX512_BLUR void scan_row_split(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes,
                                       std::uint32_t ri, const Rule& k) {
    constexpr std::size_t H = CH == 1 ? 1 : CH / 2;  // lanes between one channel's sums
    constexpr int STEPS = H == 1 ? 5 : 4;
    alignas(64) std::uint16_t idx[32];
    __m512i shift[STEPS];
    __mmask32 keep[STEPS];
    for (int q = 0; q < STEPS; ++q) {
        const std::size_t by = H << q;
        for (std::size_t i = 0; i < 32; ++i) idx[i] = static_cast<std::uint16_t>(i >= by ? i - by : 0);
        shift[q] = _mm512_load_si512(idx);
        keep[q] = static_cast<__mmask32>(~lanes_mask(by));
    }
    // Lane i takes the previous register's lane 32 - H + i mod H: 2 (i - i mod H) + CH
    // positions back, a multiple of CH (the same channel), its latest sum there.
    for (std::size_t i = 0; i < 32; ++i) idx[i] = static_cast<std::uint16_t>(32 - H + i % H);
    const __m512i carry = _mm512_load_si512(idx);
    const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(ri), c = static_cast<std::ptrdiff_t>(CH);
    // The window sums of positions -CH .. -1 in the carry lanes of the register of
    // their parity.
    alignas(64) std::uint16_t start[2][32] = {};
    for (std::ptrdiff_t p = -c; p < 0; ++p) {
        std::uint32_t sum = 0;
        for (std::ptrdiff_t j = -r; j <= r; ++j) sum += centre[p + j * c];
        const std::size_t odd = static_cast<std::size_t>(p & 1), lane = static_cast<std::size_t>(32 + (p - static_cast<std::ptrdiff_t>(odd)) / 2);
        start[odd][lane] = static_cast<std::uint16_t>(sum);
    }
    __m512i prev_e = _mm512_load_si512(start[0]), prev_o = _mm512_load_si512(start[1]);
    const std::uint8_t* entering = centre + r * c;
    const std::uint8_t* leaving = centre - (r + 1) * c;
    const std::uint8_t* right = centre + (r + 1) * c;
    for (std::size_t i = 0; i < n_bytes; i += 64) {
        const __mmask64 m = bytes_mask(n_bytes - i);
        const __m512i be = _mm512_maskz_loadu_epi8(m, entering + i);
        const __m512i bl = _mm512_maskz_loadu_epi8(m, leaving + i);
        const __m512i le = even_of(bl), lo = odd_of(bl);
        const __m512i de = _mm512_sub_epi16(even_of(be), le), dodd = _mm512_sub_epi16(odd_of(be), lo);
        __m512i se, so;
        if constexpr (CH == 1) {
            so = _mm512_add_epi16(de, dodd);
#pragma GCC unroll 5
            for (int q = 0; q < STEPS; ++q) so = _mm512_add_epi16(so, _mm512_maskz_permutexvar_epi16(keep[q], shift[q], so));
            so = _mm512_add_epi16(so, _mm512_permutexvar_epi16(carry, prev_o));
            se = _mm512_sub_epi16(so, dodd);
        } else {
            se = de;
            so = dodd;
#pragma GCC unroll 5
            for (int q = 0; q < STEPS; ++q) {
                se = _mm512_add_epi16(se, _mm512_maskz_permutexvar_epi16(keep[q], shift[q], se));
                so = _mm512_add_epi16(so, _mm512_maskz_permutexvar_epi16(keep[q], shift[q], so));
            }
            se = _mm512_add_epi16(se, _mm512_permutexvar_epi16(carry, prev_e));
            so = _mm512_add_epi16(so, _mm512_permutexvar_epi16(carry, prev_o));
        }
        prev_e = se;
        prev_o = so;
        _mm512_mask_storeu_epi8(out + i, m, results<DIV>(se, so, m, leaving + i, right + i, k));
    }
}

// 3-byte pixels as even and odd bytes: with S the window sums and d the
// differences entering less leaving, S(p) = S(p - 3) + d(p) becomes, at lane k
// (position 2k or 2k + 1),
//   S_e(k) = S_e(k - 3) + d_o(k - 2) + d_e(k),  S_o(k) = S_o(k - 3) + d_e(k - 1) + d_o(k),
// running sums three lanes apart over the differences with one shifted register
// each (its first lanes from the previous block's differences). The first block
// starts from the sums of positions -3 .. -1 and no earlier differences.
template <bool DIV>
VELLUM_AVX512_BLUR void scan_row_split3(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes,
                                        std::uint32_t ri, const Rule& k) {
    constexpr int STEPS = 4;  // 3, 6, 12 and 24 lanes
    alignas(64) std::uint16_t idx[32];
    __m512i shift[STEPS];
    __mmask32 keep[STEPS];
    for (int q = 0; q < STEPS; ++q) {
        const std::size_t by = std::size_t{3} << q;
        for (std::size_t i = 0; i < 32; ++i) idx[i] = static_cast<std::uint16_t>(i >= by ? i - by : 0);
        shift[q] = _mm512_load_si512(idx);
        keep[q] = static_cast<__mmask32>(~lanes_mask(by));
    }
    for (std::size_t i = 0; i < 32; ++i) idx[i] = static_cast<std::uint16_t>(29 + i % 3);
    const __m512i carry = _mm512_load_si512(idx);
    // Lane k of (previous, current) from lane k - s of the current register.
    for (std::size_t i = 0; i < 32; ++i) idx[i] = static_cast<std::uint16_t>(30 + i);
    const __m512i back2 = _mm512_load_si512(idx);
    for (std::size_t i = 0; i < 32; ++i) idx[i] = static_cast<std::uint16_t>(31 + i);
    const __m512i back1 = _mm512_load_si512(idx);
    const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(ri);
    const auto window = [&](std::ptrdiff_t p) {
        std::uint32_t sum = 0;
        for (std::ptrdiff_t j = -r; j <= r; ++j) sum += centre[p + 3 * j];
        return static_cast<std::uint16_t>(sum);
    };
    alignas(64) std::uint16_t start_e[32] = {}, start_o[32] = {};
    start_e[29] = window(-3);
    start_e[30] = window(-1);
    start_e[31] = window(-2);
    start_o[29] = window(-2);
    start_o[30] = window(-3);
    start_o[31] = window(-1);
    __m512i prev_se = _mm512_load_si512(start_e), prev_so = _mm512_load_si512(start_o);
    __m512i prev_de = _mm512_setzero_si512(), prev_do = _mm512_setzero_si512();
    const std::uint8_t* entering = centre + r * 3;
    const std::uint8_t* leaving = centre - (r + 1) * 3;
    const std::uint8_t* right = centre + (r + 1) * 3;
    for (std::size_t i = 0; i < n_bytes; i += 64) {
        const __mmask64 m = bytes_mask(n_bytes - i);
        const __m512i be = _mm512_maskz_loadu_epi8(m, entering + i);
        const __m512i bl = _mm512_maskz_loadu_epi8(m, leaving + i);
        const __m512i le = even_of(bl), lo = odd_of(bl);
        const __m512i de = _mm512_sub_epi16(even_of(be), le), dodd = _mm512_sub_epi16(odd_of(be), lo);
        __m512i se = _mm512_add_epi16(de, _mm512_permutex2var_epi16(prev_do, back2, dodd));
        __m512i so = _mm512_add_epi16(dodd, _mm512_permutex2var_epi16(prev_de, back1, de));
        prev_de = de;
        prev_do = dodd;
#pragma GCC unroll 4
        for (int q = 0; q < STEPS; ++q) {
            se = _mm512_add_epi16(se, _mm512_maskz_permutexvar_epi16(keep[q], shift[q], se));
            so = _mm512_add_epi16(so, _mm512_maskz_permutexvar_epi16(keep[q], shift[q], so));
        }
        se = _mm512_add_epi16(se, _mm512_permutexvar_epi16(carry, prev_se));
        so = _mm512_add_epi16(so, _mm512_permutexvar_epi16(carry, prev_so));
        prev_se = se;
        prev_so = so;
        _mm512_mask_storeu_epi8(out + i, m, results<DIV>(se, so, m, leaving + i, right + i, k));
    }
}

// Radii up to 2 along a row: the window summed directly, each load's even and
// odd bytes apart (the even lanes of the load at offset o hold the samples at
// o + 2k, so the sums need no permutes whatever the pixel size).
template <bool DIV>
VELLUM_AVX512_BLUR void direct_row(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                                   std::uint32_t ri, const Rule& k) {
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(ch), r = static_cast<std::ptrdiff_t>(ri);
    for (std::size_t i = 0; i < n_bytes; i += 64) {
        const __mmask64 m = bytes_mask(n_bytes - i);
        const std::uint8_t* p = centre + i;
        __m512i se = _mm512_setzero_si512(), so = _mm512_setzero_si512();
        for (std::ptrdiff_t j = -r; j <= r; ++j) {
            const __m512i b = _mm512_maskz_loadu_epi8(m, p + j * step);
            se = _mm512_add_epi16(se, even_of(b));
            so = _mm512_add_epi16(so, odd_of(b));
        }
        _mm512_mask_storeu_epi8(out + i, m, results<DIV>(se, so, m, p - (r + 1) * step, p + (r + 1) * step, k));
    }
}

template <bool DIV>
VELLUM_AVX512_BLUR void scan_any(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                                 std::uint32_t ri, const Rule& k) {
    if (ri <= 2) return direct_row<DIV>(centre, out, n_bytes, ch, ri, k);
    switch (ch) {
        case 1: scan_row_split<1, DIV>(centre, out, n_bytes, ri, k); break;
        case 2: scan_row_split<2, DIV>(centre, out, n_bytes, ri, k); break;
        case 3: scan_row_split3<DIV>(centre, out, n_bytes, ri, k); break;
        default: scan_row_split<4, DIV>(centre, out, n_bytes, ri, k); break;
    }
}

VELLUM_AVX512_BLUR void box_row_scan(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes,
                                     std::size_t ch, std::uint32_t ri, std::uint32_t ww, std::uint32_t fw,
                                     std::uint16_t div_add, std::uint16_t div_mul) {
    const Rule k = rule_of(ww, fw, div_add, div_mul);
    if (div_mul != 0)
        scan_any<true>(centre, out, n_bytes, ch, ri, k);
    else
        scan_any<false>(centre, out, n_bytes, ch, ri, k);
}

// ---- Down the columns: each 64-byte block as its even and its odd bytes.


// Where the sums of the block of `len` bytes at byte i lie: the even bytes' at
// acc + i, the odd bytes' right after them.
struct Block {
    __mmask64 bytes;
    __mmask32 even, odd;
    std::size_t odd_at;
};

inline Block block_at(std::size_t i, std::size_t len) {
    const std::size_t ne = (len < 64 ? len + 1 : 64) / 2, no = (len < 64 ? len : 64) / 2;
    return {bytes_mask(len), lanes_mask(ne), lanes_mask(no), i + ne};
}

template <bool DIV>
VELLUM_AVX512_BLUR void column_step(const std::uint8_t* left, const std::uint8_t* leaving, const std::uint8_t* right,
                                    std::uint16_t* acc, std::uint8_t* out, std::size_t n, const Rule& k) {
    for (std::size_t i = 0; i < n; i += 64) {
        const Block b = block_at(i, n - i);
        const __m512i bv = _mm512_maskz_loadu_epi8(b.bytes, leaving + i);
        const __m512i br = _mm512_maskz_loadu_epi8(b.bytes, right + i);
        const __m512i ae = _mm512_maskz_loadu_epi16(b.even, acc + i);
        const __m512i ao = _mm512_maskz_loadu_epi16(b.odd, acc + b.odd_at);
        const __m512i re = even_of(br), ro = odd_of(br);
        __m512i ee = _mm512_setzero_si512(), eo = _mm512_setzero_si512();
        if constexpr (!DIV) {
            const __m512i bl = _mm512_maskz_loadu_epi8(b.bytes, left + i);
            ee = _mm512_add_epi16(even_of(bl), re);
            eo = _mm512_add_epi16(odd_of(bl), ro);
        }
        _mm512_mask_storeu_epi8(out + i, b.bytes, join(weigh<DIV>(ae, ee, k), weigh<DIV>(ao, eo, k)));
        _mm512_mask_storeu_epi16(acc + i, b.even, _mm512_sub_epi16(_mm512_add_epi16(ae, re), even_of(bv)));
        _mm512_mask_storeu_epi16(acc + b.odd_at, b.odd, _mm512_sub_epi16(_mm512_add_epi16(ao, ro), odd_of(bv)));
    }
}

VELLUM_AVX512_BLUR void box_column_step(const std::uint8_t* left, const std::uint8_t* leaving,
                                        const std::uint8_t* right, std::uint16_t* acc, std::uint8_t* out,
                                        std::size_t n, std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add,
                                        std::uint16_t div_mul) {
    const Rule k = rule_of(ww, fw, div_add, div_mul);
    if (div_mul != 0)
        column_step<true>(left, leaving, right, acc, out, n, k);
    else
        column_step<false>(left, leaving, right, acc, out, n, k);
}

VELLUM_AVX512_BLUR void add_row(std::uint16_t* acc, const std::uint8_t* row, std::size_t n, bool first) {
    for (std::size_t i = 0; i < n; i += 64) {
        const Block b = block_at(i, n - i);
        const __m512i x = _mm512_maskz_loadu_epi8(b.bytes, row + i);
        __m512i e = even_of(x), o = odd_of(x);
        if (!first) {
            e = _mm512_add_epi16(e, _mm512_maskz_loadu_epi16(b.even, acc + i));
            o = _mm512_add_epi16(o, _mm512_maskz_loadu_epi16(b.odd, acc + b.odd_at));
        }
        _mm512_mask_storeu_epi16(acc + i, b.even, e);
        _mm512_mask_storeu_epi16(acc + b.odd_at, b.odd, o);
    }
}

// Radii up to 2 down the columns: the 2 ri + 1 rows summed where they lie.
template <bool DIV, std::uint32_t RI>
VELLUM_AVX512_BLUR void column_direct(const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n,
                                      const Rule& k) {
    for (std::size_t i = 0; i < n; i += 64) {
        const __mmask64 m = bytes_mask(n - i);
        const __m512i first = _mm512_maskz_loadu_epi8(m, rows[1] + i);
        __m512i se = even_of(first), so = odd_of(first);
#pragma GCC unroll 4
        for (std::uint32_t q = 2; q <= 2 * RI + 1; ++q) {
            const __m512i x = _mm512_maskz_loadu_epi8(m, rows[q] + i);
            se = _mm512_add_epi16(se, even_of(x));
            so = _mm512_add_epi16(so, odd_of(x));
        }
        _mm512_mask_storeu_epi8(out + i, m, results<DIV>(se, so, m, rows[0] + i, rows[2 * RI + 2] + i, k));
    }
}

template <bool DIV>
VELLUM_AVX512_BLUR void column_direct_any(const std::uint8_t* const* rows, std::uint32_t ri, std::uint8_t* out,
                                          std::size_t n, const Rule& k) {
    switch (ri) {
        case 0: return column_direct<DIV, 0>(rows, out, n, k);
        case 1: return column_direct<DIV, 1>(rows, out, n, k);
        default: return column_direct<DIV, 2>(rows, out, n, k);
    }
}

VELLUM_AVX512_BLUR void box_column_direct(const std::uint8_t* const* rows, std::uint32_t ri, std::uint8_t* out,
                                          std::size_t n, std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add,
                                          std::uint16_t div_mul) {
    const Rule k = rule_of(ww, fw, div_add, div_mul);
    if (div_mul != 0)
        column_direct_any<true>(rows, ri, out, n, k);
    else
        column_direct_any<false>(rows, ri, out, n, k);
}

}  // namespace

const BlurRows* avx512_blur_rows() noexcept {
    if (!avx512_vbmi_processor()) return nullptr;
    static constinit pictor::fork_safe::OnceValue<BlurRows> cell;
    return &cell.get([] {
        return BlurRows{blur_rows().box_columns, blur_rows().box_row, &box_row_scan, &box_column_step, &add_row,
                        &box_column_direct};
    });
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#else
namespace vellum::compute::pool_simd::ops::kernels {
const BlurRows* avx512_blur_rows() noexcept { return nullptr; }
}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
