// The box blur's short windows in 256-bit registers, for processors that run the
// x86-64-v3 level (AVX2) but not the 512-bit rows: see box_rows16.hpp for the rule
// in 16-bit lanes and box_rows16_avx2.hpp for the contract.
//
// The same shape as the 512-bit rows: every 32-byte block is taken as its even and
// its odd bytes, each in the 16-bit lanes of a register (a mask and a shift, no
// lane crossing), weighed into N and put back together the same way. Where the
// edge samples weigh, the low halves of both weights are taken as signed digits
// and applied in one 32-bit multiply-add of the pair (window sum, edge sum), which
// needs no carry between two low products (AVX2 has no unsigned 16-bit compare
// to find it) and two fewer products (measured 15 % faster than the unsigned
// halves with the carry found as max(sum, x) == sum). AVX2 has no byte-masked
// loads either: a row that ends inside a block takes one more whole block ending
// at its last byte (rewriting some bytes with the same values), and rows shorter
// than a block run the scalar rule.
#include "vellum/ops/box_rows16_avx2.hpp"

#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::box_rows16 {

#if PICTOR_HAS_CLONES

// A namespace of its own: the 512-bit rows beside it name their own Mode and
// Consts, and the directory may be compiled as one unit.
namespace v3_rows {
namespace {

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

enum class Mode { Edge, Plain, Divide };

// Five constants: with the working values they fit the sixteen registers, so no
// value of the loop is spilled.
struct Consts {
    __m256i wh, wl, fh, round, high;
};

[[gnu::always_inline]] inline __m256i odd_of(__m256i x) { return _mm256_srli_epi16(x, 8); }
[[gnu::always_inline]] inline __m256i load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// N in each 16-bit lane from the window sums s and edge sums e.
//   Plain: s wh + hi(s wl) + 128.
//   Edge: with the low halves taken as signed digits (wl' = wl - 2^16 and
//     wh' = wh + 1 where wl >= 2^15, the same for fw), s ww + e fw =
//     2^16 (s wh' + e fh') + (s wl' + e fl'), and the second term is one
//     multiply-add of the pair (s, e) in 32 bits (|s wl' + e fl'| < 2^15 (s + e)
//     < 2^27). So N = s wh' + e fh' + floor((s wl' + e fl') / 2^16) + 128:
//     four products for sixteen lanes where the unsigned halves take six.
//     k.wl holds the pair (wl', fl') in each 32-bit lane.
//   Divide: (s + add) mul >> 16, with k.wh = add and k.wl = mul.
template <Mode M>
[[gnu::always_inline]] inline __m256i weigh(__m256i s, __m256i e, const Consts& k) {
    if constexpr (M == Mode::Divide) {
        (void)e;
        return _mm256_mulhi_epu16(_mm256_add_epi16(s, k.wh), k.wl);
    } else if constexpr (M == Mode::Edge) {
        const __m256i high = _mm256_add_epi16(_mm256_mullo_epi16(s, k.wh), _mm256_mullo_epi16(e, k.fh));
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(s, e), k.wl);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(s, e), k.wl);
        // Both unpacks and the pack work within 128-bit halves: the lanes come
        // back in their order.
        const __m256i low = _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
        return _mm256_add_epi16(_mm256_add_epi16(high, low), k.round);
    } else {
        (void)e;
        return _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, k.wh), _mm256_mulhi_epu16(s, k.wl)), k.round);
    }
}

// The block's 32 bytes from the even and odd lanes' N (the byte in the high half;
// the Divide form's in the low half).
template <Mode M>
[[gnu::always_inline]] inline __m256i join(__m256i ne, __m256i no, const Consts& k) {
    if constexpr (M == Mode::Divide) return _mm256_or_si256(ne, _mm256_slli_epi16(no, 8));
    return _mm256_or_si256(_mm256_srli_epi16(ne, 8), _mm256_and_si256(no, k.high));
}

// The sums of one block's even and odd bytes over taps [A, B] (16-bit lanes): the
// lanes summed whole less 256 times the odd sums (modulo 2^16, the even bytes'
// own sums, which fit).
template <int A, int B>
[[gnu::always_inline]] inline void sums(const std::uint8_t* const* tap, std::size_t i, __m256i& even, __m256i& odd) {
    __m256i x = load(tap[A] + i);
    __m256i whole = x;
    odd = odd_of(x);
#pragma GCC unroll 9
    for (int q = A + 1; q <= B; ++q) {
        x = load(tap[q] + i);
        whole = _mm256_add_epi16(whole, x);
        odd = _mm256_add_epi16(odd, odd_of(x));
    }
    even = _mm256_sub_epi16(whole, _mm256_slli_epi16(odd, 8));
}

// The block at i from taps q = 0 (the sample before the window) .. 2 RI + 2 (the
// one after it), each tap[q] + i the block's bytes of that tap.
template <int RI, Mode M>
[[gnu::always_inline]] inline __m256i block(const std::uint8_t* const* tap, std::size_t i, const Consts& k) {
    __m256i se, so;
    sums<1, 2 * RI + 1>(tap, i, se, so);
    __m256i ee = se, eo = so;  // not read unless M is Edge
    if constexpr (M == Mode::Edge) {
        const __m256i l = load(tap[0] + i), r = load(tap[2 * RI + 2] + i);
        eo = _mm256_add_epi16(odd_of(l), odd_of(r));
        ee = _mm256_sub_epi16(_mm256_add_epi16(l, r), _mm256_slli_epi16(eo, 8));
    }
    return join<M>(weigh<M>(se, ee, k), weigh<M>(so, eo, k), k);
}

template <int RI, Mode M>
[[gnu::always_inline]] inline void run(const std::uint8_t* const* taps, std::uint8_t* out, std::size_t n,
                                       const Consts& k) {
    // The taps in locals: out may not alias them, but the compiler cannot know
    // that of an array it is given, and would read them again after every store.
    const std::uint8_t* tap[2 * RI + 3];
    for (int q = 0; q < 2 * RI + 3; ++q) tap[q] = taps[q];
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), block<RI, M>(tap, i, k));
    if (i < n)  // n >= 32 here (the caller's check): the last whole block
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32), block<RI, M>(tap, n - 32, k));
}

[[gnu::always_inline]] inline __m256i lanes(std::uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }

template <Mode M>
void run_radius(std::uint32_t ri, const std::uint8_t* const* taps, std::uint8_t* out, std::size_t n, const Consts& k) {
    switch (ri) {
        case 0: return run<0, M>(taps, out, n, k);
        case 1: return run<1, M>(taps, out, n, k);
        case 2: return run<2, M>(taps, out, n, k);
        case 3: return run<3, M>(taps, out, n, k);
        default: return run<4, M>(taps, out, n, k);
    }
}

// A 16-bit digit d of a weight as a signed one: d - 2^16 with a carry of one into
// the digit above where d >= 2^15.
struct SignedDigits {
    std::int32_t high, low;
};
SignedDigits signed_digits(std::uint16_t high, std::uint16_t low) {
    return low >= 0x8000 ? SignedDigits{high + 1, low - 0x10000} : SignedDigits{high, low};
}

void run_vector(std::uint32_t ri, const std::uint8_t* const* taps, std::uint8_t* out, std::size_t n, std::uint32_t ww,
                std::uint32_t fw, box_blur_stream::Divide16 d) {
    const __m256i high = lanes(0xFF00);
    if (d.ok) {
        const __m256i none = _mm256_setzero_si256();
        return run_radius<Mode::Divide>(ri, taps, out, n, Consts{lanes(d.add), lanes(d.mul), none, none, none});
    }
    const Weigh16 w = weigh16_of(ww, fw);
    if (fw == 0)
        return run_radius<Mode::Plain>(ri, taps, out, n, Consts{lanes(w.wh), lanes(w.wl), {}, lanes(128), high});
    const SignedDigits sw = signed_digits(w.wh, w.wl), sf = signed_digits(w.fh, w.fl);
    const std::uint32_t pair = std::uint32_t{static_cast<std::uint16_t>(sw.low)} |
                               std::uint32_t{static_cast<std::uint16_t>(sf.low)} << 16;
    run_radius<Mode::Edge>(ri, taps, out, n,
                           Consts{lanes(static_cast<std::uint16_t>(sw.high)), _mm256_set1_epi32(static_cast<int>(pair)),
                                  lanes(static_cast<std::uint16_t>(sf.high)), lanes(128), high});
}

#pragma GCC pop_options

// The rule one sample at a time, for rows shorter than a block.
void run_scalar(std::uint32_t ri, const std::uint8_t* const* tap, std::uint8_t* out, std::size_t n, std::uint32_t ww,
                std::uint32_t fw) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t s = 0;
        for (std::uint32_t q = 1; q <= 2 * ri + 1; ++q) s += tap[q][i];
        const std::uint32_t e = std::uint32_t{tap[0][i]} + tap[2 * ri + 2][i];
        out[i] = static_cast<std::uint8_t>((s * ww + e * fw + (1u << 23)) >> 24);
    }
}

void run_v3(std::uint32_t ri, const std::uint8_t* const* taps, std::uint8_t* out, std::size_t n, std::uint32_t ww,
            std::uint32_t fw, box_blur_stream::Divide16 d) {
    if (n < 32)
        run_scalar(ri, taps, out, n, ww, fw);
    else
        run_vector(ri, taps, out, n, ww, fw, d);
}

}  // namespace
}  // namespace v3_rows

void row_v3(std::uint32_t ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
            std::uint32_t ww, std::uint32_t fw, box_blur_stream::Divide16 d) noexcept {
    // Tap q: the samples q - ri - 1 pixels from each output sample.
    const std::uint8_t* taps[2 * WIDE_MAX_RADIUS + 3];
    for (std::uint32_t q = 0; q < 2 * ri + 3; ++q)
        taps[q] = centre - static_cast<std::ptrdiff_t>((ri + 1) * ch) + static_cast<std::ptrdiff_t>(q * ch);
    v3_rows::run_v3(ri, taps, out, n_bytes, ww, fw, d);
}

void column_v3(std::uint32_t ri, const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, std::uint32_t ww,
               std::uint32_t fw, box_blur_stream::Divide16 d) noexcept {
    v3_rows::run_v3(ri, rows, out, n, ww, fw, d);
}

#endif

}  // namespace vellum::ops::box_rows16
