// Box blur rows in 16-bit lanes: see box_rows16.hpp.
#include "vellum/ops/box_rows16.hpp"

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/box_rows16_avx2.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::box_rows16 {

namespace {

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

// How a pass weighs its sums: with the samples just outside the window (a
// fractional radius), without them (a whole radius), or by the whole radius's
// checked high multiply (s + add) mul >> 16.
enum class Mode { Edge, Plain, Divide };

struct Consts {
    __m512i wh, wl, fh, fl, round, add, mul;
};

// Each 64-byte block is taken as its even bytes and its odd bytes, each in the
// 16-bit lanes of a register (a mask and a shift: no lane crossing), and put
// back together the same way.
[[gnu::always_inline]] inline __m512i even_of(__m512i x) { return _mm512_and_si512(x, _mm512_set1_epi16(0x00FF)); }
[[gnu::always_inline]] inline __m512i odd_of(__m512i x) { return _mm512_srli_epi16(x, 8); }

template <bool TAIL>
[[gnu::always_inline]] inline __m512i load(const std::uint8_t* p, __mmask64 m) {
    if constexpr (TAIL) return _mm512_maskz_loadu_epi8(m, p);
    return _mm512_loadu_si512(p);
}

// N of box_rows16.hpp in each 16-bit lane, from the window sums s and edge sums e.
template <Mode M>
[[gnu::always_inline]] inline __m512i weigh(__m512i s, __m512i e, const Consts& k) {
    if constexpr (M == Mode::Divide) {
        return _mm512_mulhi_epu16(_mm512_add_epi16(s, k.add), k.mul);
    } else {
        __m512i n = _mm512_add_epi16(_mm512_mullo_epi16(s, k.wh), _mm512_mulhi_epu16(s, k.wl));
        if constexpr (M == Mode::Edge) {
            const __m512i x = _mm512_mullo_epi16(s, k.wl);
            const __m512i sum = _mm512_add_epi16(x, _mm512_mullo_epi16(e, k.fl));
            const __mmask32 carry = _mm512_cmplt_epu16_mask(sum, x);
            n = _mm512_add_epi16(n, _mm512_add_epi16(_mm512_mullo_epi16(e, k.fh), _mm512_mulhi_epu16(e, k.fl)));
            n = _mm512_mask_sub_epi16(n, carry, n, _mm512_set1_epi16(-1));
        }
        return _mm512_add_epi16(n, k.round);
    }
}

// The block's 64 output bytes from the even and odd lanes' N (the byte in the
// high half; the Divide form's in the low half).
template <Mode M>
[[gnu::always_inline]] inline __m512i join(__m512i ne, __m512i no) {
    if constexpr (M == Mode::Divide) return _mm512_or_si512(ne, _mm512_slli_epi16(no, 8));
    // (ne >> 8) | (no & 0xFF00)
    return _mm512_ternarylogic_epi64(_mm512_srli_epi16(ne, 8), no, _mm512_set1_epi16(static_cast<short>(0xFF00)), 0xF8);
}

// One block: tap(q) is the address of the block's bytes of tap q, for q = 0 (the
// sample before the window) .. 2 RI + 2 (the one after it). The window's even sums
// are its 16-bit lanes summed whole less 256 times its odd sums (the even bytes'
// sums stay below 2^16, so the difference taken modulo 2^16 is theirs).
template <int RI, Mode M, bool TAIL, class Tap>
[[gnu::always_inline]] inline __m512i block(Tap tap, __mmask64 m, const Consts& k) {
    __m512i x = load<TAIL>(tap(1), m);
    __m512i whole = x, so = odd_of(x);
#pragma GCC unroll 9
    for (int q = 2; q <= 2 * RI + 1; ++q) {
        x = load<TAIL>(tap(q), m);
        whole = _mm512_add_epi16(whole, x);
        so = _mm512_add_epi16(so, odd_of(x));
    }
    const __m512i se = _mm512_sub_epi16(whole, _mm512_slli_epi16(so, 8));
    __m512i ee = se, eo = so;  // not read unless M is Edge
    if constexpr (M == Mode::Edge) {
        const __m512i l = load<TAIL>(tap(0), m), r = load<TAIL>(tap(2 * RI + 2), m);
        ee = _mm512_add_epi16(even_of(l), even_of(r));
        eo = _mm512_add_epi16(odd_of(l), odd_of(r));
    }
    return join<M>(weigh<M>(se, ee, k), weigh<M>(so, eo, k));
}

template <int RI, Mode M, class TapAt>
[[gnu::always_inline]] inline void run(TapAt tap_at, std::uint8_t* out, std::size_t n, const Consts& k) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(out + i, block<RI, M, false>([&](int q) { return tap_at(q, i); }, 0, k));
    if (i < n) {
        const __mmask64 m = (__mmask64{1} << (n - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, m, block<RI, M, true>([&](int q) { return tap_at(q, i); }, m, k));
    }
}

[[gnu::always_inline]] inline __m512i lanes(std::uint16_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }

Consts consts_of(std::uint32_t ww, std::uint32_t fw, box_blur_stream::Divide16 d) {
    const Weigh16 w = weigh16_of(ww, fw);
    return {lanes(w.wh), lanes(w.wl), lanes(w.fh), lanes(w.fl), lanes(128), lanes(d.add), lanes(d.mul)};
}

template <Mode M, class TapAt>
void run_radius(std::uint32_t ri, TapAt tap_at, std::uint8_t* out, std::size_t n, const Consts& k) {
    switch (ri) {
        case 0: return run<0, M>(tap_at, out, n, k);
        case 1: return run<1, M>(tap_at, out, n, k);
        case 2: return run<2, M>(tap_at, out, n, k);
        case 3: return run<3, M>(tap_at, out, n, k);
        default: return run<4, M>(tap_at, out, n, k);
    }
}

template <class TapAt>
void run_any(std::uint32_t ri, TapAt tap_at, std::uint8_t* out, std::size_t n, std::uint32_t ww, std::uint32_t fw,
             box_blur_stream::Divide16 d) {
    const Consts k = consts_of(ww, fw, d);
    if (d.ok)
        run_radius<Mode::Divide>(ri, tap_at, out, n, k);
    else if (fw != 0)
        run_radius<Mode::Edge>(ri, tap_at, out, n, k);
    else
        run_radius<Mode::Plain>(ri, tap_at, out, n, k);
}

void row_v4(std::uint32_t ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
            std::uint32_t ww, std::uint32_t fw, box_blur_stream::Divide16 d) {
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(ch), first = -static_cast<std::ptrdiff_t>(ri + 1) * step;
    // Tap q of the block at i: the samples q - ri - 1 pixels from it.
    const auto tap_at = [&](int q, std::size_t i) { return centre + i + first + q * step; };
    run_any(ri, tap_at, out, n_bytes, ww, fw, d);
}

void column_v4(std::uint32_t ri, const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, std::uint32_t ww,
               std::uint32_t fw, box_blur_stream::Divide16 d) {
    const auto tap_at = [&](int q, std::size_t i) { return rows[q] + i; };
    run_any(ri, tap_at, out, n, ww, fw, d);
}

#pragma GCC pop_options
#endif

}  // namespace

bool wide_rows() noexcept {
#if PICTOR_HAS_CLONES
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4);
#else
    return false;
#endif
}

bool vector_rows() noexcept {
#if PICTOR_HAS_CLONES
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3);
#else
    return false;
#endif
}

bool wide_row(std::uint32_t ri, const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
              std::uint32_t ww, std::uint32_t fw, box_blur_stream::Divide16 d) noexcept {
#if PICTOR_HAS_CLONES
    if (ri > WIDE_MAX_RADIUS || !vector_rows()) return false;
    if (wide_rows())
        row_v4(ri, centre, out, n_bytes, ch, ww, fw, d);
    else
        row_v3(ri, centre, out, n_bytes, ch, ww, fw, d);
    return true;
#else
    (void)ri, (void)centre, (void)out, (void)n_bytes, (void)ch, (void)ww, (void)fw, (void)d;
    return false;
#endif
}

bool wide_column(std::uint32_t ri, const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, std::uint32_t ww,
                 std::uint32_t fw, box_blur_stream::Divide16 d) noexcept {
#if PICTOR_HAS_CLONES
    if (ri > WIDE_MAX_RADIUS || !vector_rows()) return false;
    if (wide_rows())
        column_v4(ri, rows, out, n, ww, fw, d);
    else
        column_v3(ri, rows, out, n, ww, fw, d);
    return true;
#else
    (void)ri, (void)rows, (void)out, (void)n, (void)ww, (void)fw, (void)d;
    return false;
#endif
}

}  // namespace vellum::ops::box_rows16
