/*
 * Binary64 arithmetic on 32-bit words: a U128 is four words, lowest first, and a finite B64 is the
 * integer hi:lo times 2^exp with a sign. The word helpers feed scale and round, which bring an
 * exact integer times a power of two to 53 bits with ties to even. add_product adds an exact
 * product to a running B64, either fused or after rounding the product alone. to_f32 rounds a
 * 128-bit integer straight to an f32 word, and from_bits and to_bits convert to and from the IEEE
 * word pair.
 */
#include "vellum/compute/pool_gpu/proofs/binary64_words.hpp"

#include <algorithm>
#include <bit>

namespace vellum::compute::pool_gpu::b64 {

namespace {
constexpr U128 ZERO{0, 0, 0, 0};
constexpr U128 ONE{1, 0, 0, 0};
// Every infinity built here has zero words and a zero exponent, so two infinities of the same sign
// compare equal.
B64 inf(std::uint32_t neg) { return {0, 0, 0, neg, INF}; }
B64 nan() { return {0, 0, 0, 0, NAN_KIND}; }
U128 mag(const B64& v) { return {v.lo, v.hi, 0, 0}; }
}  // namespace

// Builds the product as {low, high} from 16-bit halves; mid is at most 3 * 0xffff, so its high
// part carries into hi. Example: 0x10000 * 0x10000 gives {0, 1}.
std::array<std::uint32_t, 2> mul32(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t a0 = a & 0xffffu, a1 = a >> 16, b0 = b & 0xffffu, b1 = b >> 16;
    const std::uint32_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint32_t mid = (p00 >> 16) + (p01 & 0xffffu) + (p10 & 0xffffu);
    const std::uint32_t lo = (p00 & 0xffffu) | (mid << 16);
    const std::uint32_t hi = p11 + (p01 >> 16) + (p10 >> 16) + (mid >> 16);
    return {lo, hi};
}

bool is_zero128(const U128& a) { return (a[0] | a[1] | a[2] | a[3]) == 0; }
bool eq128(const U128& a, const U128& b) { return a == b; }

bool lt128(const U128& a, const U128& b) {
    for (int i = 3; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

U128Sum add128(const U128& a, const U128& b) {
    U128 r{};
    std::uint32_t c = 0;
    for (int i = 0; i < 4; ++i) {
        // c1 and c2 are never both 1, since a wrapped a + b is at most 0xfffffffe, so the carry
        // stays 0 or 1.
        const std::uint32_t s = a[i] + b[i];
        const std::uint32_t c1 = s < a[i] ? 1 : 0;
        const std::uint32_t t = s + c;
        const std::uint32_t c2 = t < s ? 1 : 0;
        r[i] = t;
        c = c1 + c2;
    }
    return {r, c};
}

U128 sub128(const U128& a, const U128& b) {
    U128 r{};
    std::uint32_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t d = a[i] - b[i];
        const std::uint32_t b1 = a[i] < b[i] ? 1 : 0;
        const std::uint32_t t = d - borrow;
        const std::uint32_t b2 = d < borrow ? 1 : 0;
        r[i] = t;
        borrow = b1 + b2;
    }
    return r;
}

U128 shl128(const U128& a, std::uint32_t s) {
    if (s >= 128) return ZERO;
    U128 r{};
    const int w = static_cast<int>(s / 32);
    const std::uint32_t b = s % 32;
    for (int i = 3; i >= w; --i) {
        const int src = i - w;
        std::uint32_t v = a[src] << b;
        // Skipped when b is 0, because shifting a 32-bit value by 32 is undefined.
        if (b != 0 && src > 0) v |= a[src - 1] >> (32 - b);
        r[i] = v;
    }
    return r;
}

U128 shr128(const U128& a, std::uint32_t s) {
    if (s >= 128) return ZERO;
    U128 r{};
    const int w = static_cast<int>(s / 32);
    const std::uint32_t b = s % 32;
    for (int i = 0; i + w < 4; ++i) {
        const int src = i + w;
        std::uint32_t v = a[src] >> b;
        if (b != 0 && src < 3) v |= a[src + 1] << (32 - b);
        r[i] = v;
    }
    return r;
}

// Example: {0, 1, 0, 0} gives 32 + 32 - 31 = 33.
std::uint32_t bitlen128(const U128& a) {
    for (int i = 3; i >= 0; --i)
        if (a[i] != 0) return static_cast<std::uint32_t>(i) * 32 + 32 - static_cast<std::uint32_t>(std::countl_zero(a[i]));
    return 0;
}

// Rounds ties to even, with half being 2^(s-1). Example: 6 >> 2 gives q = 1 and rem = 2 = half; q
// is odd, so the result is 2. For s >= 1, q is below 2^127, so the increment cannot carry out.
U128 shr128_even(const U128& a, std::uint32_t s) {
    if (s == 0) return a;
    if (s >= 128) return ZERO;
    const U128 q = shr128(a, s);
    const U128 rem = sub128(a, shl128(q, s));
    const U128 half = shl128(ONE, s - 1);
    if (lt128(half, rem) || (eq128(rem, half) && (q[0] & 1) != 0)) return add128(q, ONE).v;
    return q;
}

U128 mul_sig_mant(std::uint32_t sig, std::uint32_t mlo, std::uint32_t mhi) {
    const auto p0 = mul32(sig, mlo);
    const auto p1 = mul32(sig, mhi);
    const std::uint32_t mid = p0[1] + p1[0];
    const std::uint32_t c = mid < p0[1] ? 1 : 0;
    return {p0[0], mid, p1[1] + c, 0};
}

U128 scale(const U128& m, std::int32_t k) {
    if (k <= 0) return shl128(m, static_cast<std::uint32_t>(-k));
    // shr128_even gives zero at 128, so here only values above half of 2^128 round to 1; exactly
    // 2^127 is a tie and goes to 0.
    if (k == 128) return lt128(U128{0, 0, 0, 0x80000000u}, m) ? ONE : ZERO;
    return shr128_even(m, static_cast<std::uint32_t>(k));
}

B64 round(const U128& m, std::int32_t s, std::uint32_t neg) {
    if (is_zero128(m)) return {};
    const auto len = static_cast<std::int32_t>(bitlen128(m));
    const std::int32_t top = s + len - 1;
    if (top > 1023) return inf(neg);
    const bool subnormal = top < -1022;
    // Normal results keep 53 bits, with the leading one at 0x100000 of hi. Subnormals put bit 0 at
    // exponent -1074, which is how from_bits encodes them.
    const std::int32_t k = subnormal ? -(s + 1074) : len - 53;
    U128 mg = scale(m, k);
    std::int32_t e = subnormal ? -1074 : s + k;
    if (subnormal) {
        if (is_zero128(mg)) return {0, 0, 0, neg, FINITE};
        // Rounding reached 2^52 units of 2^-1074, so the result is the smallest normal.
        if (mg[1] >= 0x100000u || mg[2] != 0 || mg[3] != 0) return {0, 0x100000u, -1074, neg, FINITE};
        return {mg[0], mg[1], -1074, neg, FINITE};
    }
    // Example: m = 2^54 - 1 with k = 1 rounds up to 2^53, so mg becomes 2^52 and e = s + 2.
    if (mg[1] == 0x200000u) {
        mg = shr128(mg, 1);
        e += 1;
    }
    if (e + 52 > 1023) return inf(neg);
    return {mg[0], mg[1], e, neg, FINITE};
}

// A right shift ORs any dropped nonzero bits into bit 0 as a sticky bit; past 128 bits, only that
// bit remains.
U128 align(const U128& m, std::int32_t ex, std::int32_t e_min) {
    if (ex >= e_min) return shl128(m, static_cast<std::uint32_t>(ex - e_min));
    const auto sh = static_cast<std::uint32_t>(e_min - ex);
    if (sh >= 128) return is_zero128(m) ? ZERO : ONE;
    U128 kept = shr128(m, sh);
    if (!eq128(shl128(kept, sh), m)) kept[0] |= 1;
    return kept;
}

// With separate set, the product is rounded alone first; otherwise state plus the exact product is
// rounded once.
B64 add_product(const B64& state, const U128& p, std::int32_t e, std::uint32_t neg, bool separate) {
    if (state.kind == NAN_KIND || is_zero128(p)) return state;
    if (state.kind == INF && !separate) return state;
    const U128 sm = mag(state);
    const bool state_zero = state.kind == FINITE && is_zero128(sm);
    U128 pm = p;
    std::int32_t pe = e;
    std::uint32_t pn = neg;
    if (separate || state_zero) {
        const B64 r = round(p, e, neg);
        if (state.kind == INF) {
            // An infinite state meets a separately rounded product, and opposite infinities give
            // NaN.
            if (r.kind == NAN_KIND || (r.kind == INF && r.neg != state.neg)) return nan();
            return state;
        }
        if (r.kind != FINITE || state_zero) return r;
        pm = mag(r);
        pe = r.exp;
        pn = r.neg;
        if (is_zero128(pm)) return state;
    }
    const std::int32_t s_top = state.exp + static_cast<std::int32_t>(bitlen128(sm));
    const std::int32_t p_top = pe + static_cast<std::int32_t>(bitlen128(pm));
    // Keeps each aligned operand within 127 bits, so the sum cannot carry out of 128; bits below
    // that fold into the sticky bit.
    const std::int32_t e_min = std::max(std::min(state.exp, pe), std::max(s_top, p_top) - 127);
    U128 a = align(sm, state.exp, e_min);
    const U128 b = align(pm, pe, e_min);
    std::uint32_t sign = state.neg;
    if (sign == pn) {
        a = add128(a, b).v;
    } else if (lt128(b, a)) {
        a = sub128(a, b);
    } else if (lt128(a, b)) {
        a = sub128(b, a);
        sign = pn;
    } else {
        a = ZERO;
    }
    return round(a, e_min, sign);
}

// Example: m = 1 and e_min = 0 give len 1, k = -23 and mg = 2^23, so the word is 0x3f800000, which
// is 1.0f.
std::uint32_t to_f32(const U128& m, std::uint32_t neg, std::int32_t e_min) {
    if (is_zero128(m)) return 0;
    const std::uint32_t sign = neg << 31;
    const auto len = static_cast<std::int32_t>(bitlen128(m));
    std::int32_t e = e_min + len - 1;
    if (e > 127) return sign | 0x7f800000u;
    const bool subnormal = e < -126;
    const std::int32_t k = subnormal ? -(e_min + 149) : len - 24;
    U128 mg = k < 128 ? scale(m, k) : ZERO;
    if (subnormal) {
        // Rounding reached 2^23 units of 2^-149, so the result is the smallest normal.
        if (mg[0] >= 0x800000u || mg[1] != 0 || mg[2] != 0 || mg[3] != 0) return sign | 0x00800000u;
        return sign | mg[0];
    }
    if (mg[0] == 0x1000000u) {
        mg = shr128(mg, 1);
        e += 1;
        if (e > 127) return sign | 0x7f800000u;
    }
    return sign | (static_cast<std::uint32_t>(e + 127) << 23) | (mg[0] & 0x7fffffu);
}

B64 from_bits(std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t field = (hi >> 20) & 0x7ffu, frac_hi = hi & 0xfffffu, neg = hi >> 31;
    if (field == 0x7ffu) return (frac_hi | lo) == 0 ? inf(neg) : nan();
    if (field == 0) return {lo, frac_hi, -1074, neg, FINITE};
    // A normal value gets the implicit bit 0x100000 and exp = field - 1075. For 1.0, the field is
    // 1023, giving 2^52 * 2^-52.
    return {lo, frac_hi | 0x100000u, static_cast<std::int32_t>(field) - 1075, neg, FINITE};
}

std::array<std::uint32_t, 2> to_bits(const B64& v) {
    const std::uint32_t sign = v.neg << 31;
    if (v.kind == INF) return {0, sign | 0x7ff00000u};
    // Every NaN leaves as one positive quiet NaN word.
    if (v.kind == NAN_KIND) return {0, 0x7ff80000u};
    // No implicit bit means a subnormal, whose exp is not encoded.
    if ((v.hi & 0x100000u) == 0) return {v.lo, sign | v.hi};
    return {v.lo, sign | (static_cast<std::uint32_t>(v.exp + 1075) << 20) | (v.hi & 0xfffffu)};
}

}  // namespace vellum::compute::pool_gpu::b64
