// Software binary64 for the typed resize shaders, in u32 words only (most devices
// have no native f64, and WGSL none): 128-bit integers as vec4<u32> (x lowest), a
// binary64 value as a 53-bit magnitude with the exponent of its lowest bit, sign
// and kind, ordered addition of exact products with round to nearest, ties to
// even, and the single rounding of an exact sum to f32. The host mirrors every
// function here, word for word, in proofs/binary64_words.cpp.

const B64_FINITE: u32 = 0u;
const B64_INF: u32 = 1u;
const B64_NAN: u32 = 2u;

struct B64 {
    lo: u32,
    hi: u32,
    exp: i32,
    neg: u32,
    kind: u32,
}

struct U128Sum {
    v: vec4<u32>,
    carry: u32,
}

// 32 x 32 -> 64 bits from 16-bit limbs: (low word, high word).
fn b64_mul32(a: u32, b: u32) -> vec2<u32> {
    let a0 = a & 0xffffu;
    let a1 = a >> 16u;
    let b0 = b & 0xffffu;
    let b1 = b >> 16u;
    let p00 = a0 * b0;
    let p01 = a0 * b1;
    let p10 = a1 * b0;
    let p11 = a1 * b1;
    let mid = (p00 >> 16u) + (p01 & 0xffffu) + (p10 & 0xffffu);
    let lo = (p00 & 0xffffu) | (mid << 16u);
    let hi = p11 + (p01 >> 16u) + (p10 >> 16u) + (mid >> 16u);
    return vec2<u32>(lo, hi);
}

fn b64_is_zero128(a: vec4<u32>) -> bool {
    return (a.x | a.y | a.z | a.w) == 0u;
}

fn b64_eq128(a: vec4<u32>, b: vec4<u32>) -> bool {
    return all(a == b);
}

fn b64_lt128(a: vec4<u32>, b: vec4<u32>) -> bool {
    if (a.w != b.w) {
        return a.w < b.w;
    }
    if (a.z != b.z) {
        return a.z < b.z;
    }
    if (a.y != b.y) {
        return a.y < b.y;
    }
    return a.x < b.x;
}

// One word of a sum with carry in: (word, carry out).
fn b64_add32(a: u32, b: u32, c: u32) -> vec2<u32> {
    let s = a + b;
    let t = s + c;
    return vec2<u32>(t, select(0u, 1u, s < a) + select(0u, 1u, t < s));
}

fn b64_add128(a: vec4<u32>, b: vec4<u32>) -> U128Sum {
    let r0 = b64_add32(a.x, b.x, 0u);
    let r1 = b64_add32(a.y, b.y, r0.y);
    let r2 = b64_add32(a.z, b.z, r1.y);
    let r3 = b64_add32(a.w, b.w, r2.y);
    return U128Sum(vec4<u32>(r0.x, r1.x, r2.x, r3.x), r3.y);
}

// One word of a difference with borrow in: (word, borrow out).
fn b64_sub32(a: u32, b: u32, borrow: u32) -> vec2<u32> {
    let d = a - b;
    let t = d - borrow;
    return vec2<u32>(t, select(0u, 1u, a < b) + select(0u, 1u, d < borrow));
}

// a - b for a >= b.
fn b64_sub128(a: vec4<u32>, b: vec4<u32>) -> vec4<u32> {
    let r0 = b64_sub32(a.x, b.x, 0u);
    let r1 = b64_sub32(a.y, b.y, r0.y);
    let r2 = b64_sub32(a.z, b.z, r1.y);
    let r3 = b64_sub32(a.w, b.w, r2.y);
    return vec4<u32>(r0.x, r1.x, r2.x, r3.x);
}

// Shifts; a shift of 128 or more gives 0. Written without loops: software
// drivers may cap the iterations of a loop nest, and a row of many taps runs
// these inside its own loop.
fn b64_shl128(a: vec4<u32>, s: u32) -> vec4<u32> {
    if (s >= 128u) {
        return vec4<u32>(0u);
    }
    let w = s / 32u;
    let b = s % 32u;
    var v = a;
    if (w == 1u) {
        v = vec4<u32>(0u, a.x, a.y, a.z);
    } else if (w == 2u) {
        v = vec4<u32>(0u, 0u, a.x, a.y);
    } else if (w == 3u) {
        v = vec4<u32>(0u, 0u, 0u, a.x);
    }
    if (b == 0u) {
        return v;
    }
    let c = 32u - b;
    return vec4<u32>(v.x << b, (v.y << b) | (v.x >> c), (v.z << b) | (v.y >> c), (v.w << b) | (v.z >> c));
}

fn b64_shr128(a: vec4<u32>, s: u32) -> vec4<u32> {
    if (s >= 128u) {
        return vec4<u32>(0u);
    }
    let w = s / 32u;
    let b = s % 32u;
    var v = a;
    if (w == 1u) {
        v = vec4<u32>(a.y, a.z, a.w, 0u);
    } else if (w == 2u) {
        v = vec4<u32>(a.z, a.w, 0u, 0u);
    } else if (w == 3u) {
        v = vec4<u32>(a.w, 0u, 0u, 0u);
    }
    if (b == 0u) {
        return v;
    }
    let c = 32u - b;
    return vec4<u32>((v.x >> b) | (v.y << c), (v.y >> b) | (v.z << c), (v.z >> b) | (v.w << c), v.w >> b);
}

fn b64_bitlen128(a: vec4<u32>) -> u32 {
    if (a.w != 0u) {
        return 128u - countLeadingZeros(a.w);
    }
    if (a.z != 0u) {
        return 96u - countLeadingZeros(a.z);
    }
    if (a.y != 0u) {
        return 64u - countLeadingZeros(a.y);
    }
    return 32u - countLeadingZeros(a.x);
}

// a >> s rounded to nearest, ties to even (s below 128).
fn b64_shr128_even(a: vec4<u32>, s: u32) -> vec4<u32> {
    if (s == 0u) {
        return a;
    }
    if (s >= 128u) {
        return vec4<u32>(0u);
    }
    let q = b64_shr128(a, s);
    let rem = b64_sub128(a, b64_shl128(q, s));
    let half = b64_shl128(vec4<u32>(1u, 0u, 0u, 0u), s - 1u);
    if (b64_lt128(half, rem) || (b64_eq128(rem, half) && (q.x & 1u) != 0u)) {
        return b64_add128(q, vec4<u32>(1u, 0u, 0u, 0u)).v;
    }
    return q;
}

// Significand (up to 24 bits) times a 53-bit mantissa (low, high words).
fn b64_mul_sig_mant(sig: u32, mlo: u32, mhi: u32) -> vec4<u32> {
    let p0 = b64_mul32(sig, mlo);
    let p1 = b64_mul32(sig, mhi);
    let mid = p0.y + p1.x;
    let c = select(0u, 1u, mid < p0.y);
    return vec4<u32>(p0.x, mid, p1.y + c, 0u);
}

fn b64_inf(neg: u32) -> B64 {
    return B64(0u, 0u, 0, neg, B64_INF);
}

fn b64_nan() -> B64 {
    return B64(0u, 0u, 0, 0u, B64_NAN);
}

// m >> k rounded to nearest, ties to even, for k > 0 (a shift of exactly 128 keeps
// 1 only above half, beyond that 0); m << -k for k <= 0.
fn b64_scale(m: vec4<u32>, k: i32) -> vec4<u32> {
    if (k <= 0) {
        return b64_shl128(m, u32(-k));
    }
    if (k == 128) {
        return select(vec4<u32>(0u), vec4<u32>(1u, 0u, 0u, 0u), b64_lt128(vec4<u32>(0u, 0u, 0u, 0x80000000u), m));
    }
    return b64_shr128_even(m, u32(k));
}

// (-1)^neg * m * 2^s rounded to binary64.
fn b64_round(m: vec4<u32>, s: i32, neg: u32) -> B64 {
    if (b64_is_zero128(m)) {
        return B64(0u, 0u, 0, 0u, B64_FINITE);
    }
    let len = i32(b64_bitlen128(m));
    let top = s + len - 1;
    if (top > 1023) {
        return b64_inf(neg);
    }
    // One scaling for both ranges: to units of 2^-1074 below the normal range,
    // else to 53 bits.
    let subnormal = top < -1022;
    let k = select(len - 53, -(s + 1074), subnormal);
    var mag = b64_scale(m, k);
    var e = select(s + k, -1074, subnormal);
    if (subnormal) {
        if (b64_is_zero128(mag)) {
            return B64(0u, 0u, 0, neg, B64_FINITE);
        }
        if (mag.y >= 0x100000u || mag.z != 0u || mag.w != 0u) {
            return B64(0u, 0x100000u, -1074, neg, B64_FINITE);
        }
        return B64(mag.x, mag.y, -1074, neg, B64_FINITE);
    }
    if (mag.y == 0x200000u) {
        mag = b64_shr128(mag, 1u);
        e = e + 1;
    }
    if (e + 52 > 1023) {
        return b64_inf(neg);
    }
    return B64(mag.x, mag.y, e, neg, B64_FINITE);
}

fn b64_mag(v: B64) -> vec4<u32> {
    return vec4<u32>(v.lo, v.hi, 0u, 0u);
}

// m * 2^ex aligned to exponent e_min: shifted left, or right keeping a sticky bit.
fn b64_align(m: vec4<u32>, ex: i32, e_min: i32) -> vec4<u32> {
    if (ex >= e_min) {
        return b64_shl128(m, u32(ex - e_min));
    }
    let sh = u32(e_min - ex);
    if (sh >= 128u) {
        return select(vec4<u32>(0u), vec4<u32>(1u, 0u, 0u, 0u), !b64_is_zero128(m));
    }
    let kept = b64_shr128(m, sh);
    let lost = !b64_eq128(b64_shl128(kept, sh), m);
    return kept | vec4<u32>(select(0u, 1u, lost), 0u, 0u, 0u);
}

// The state plus the exact product p * 2^e (sign neg), the product first rounded
// to binary64 when `separate` (or when the state holds nothing), then the aligned
// sum rounded once. Two rounding call sites only: the shader stays small enough
// for software drivers to compile quickly.
fn b64_add_product(state: B64, p: vec4<u32>, e: i32, neg: u32, separate: bool) -> B64 {
    if (state.kind == B64_NAN || b64_is_zero128(p)) {
        return state;
    }
    if (state.kind == B64_INF && !separate) {
        return state;
    }
    let sm = b64_mag(state);
    let state_zero = state.kind == B64_FINITE && b64_is_zero128(sm);
    var pm = p;
    var pe = e;
    var pn = neg;
    if (separate || state_zero) {
        let r = b64_round(p, e, neg);
        if (state.kind == B64_INF) {
            if (r.kind == B64_NAN || (r.kind == B64_INF && r.neg != state.neg)) {
                return b64_nan();
            }
            return state;
        }
        if (r.kind != B64_FINITE || state_zero) {
            return r;
        }
        pm = b64_mag(r);
        pe = r.exp;
        pn = r.neg;
        if (b64_is_zero128(pm)) {
            return state;
        }
    }
    let s_top = state.exp + i32(b64_bitlen128(sm));
    let p_top = pe + i32(b64_bitlen128(pm));
    let e_min = max(min(state.exp, pe), max(s_top, p_top) - 127);
    var a = b64_align(sm, state.exp, e_min);
    let b = b64_align(pm, pe, e_min);
    var sign = state.neg;
    if (sign == pn) {
        a = b64_add128(a, b).v;
    } else if (b64_lt128(b, a)) {
        a = b64_sub128(a, b);
    } else if (b64_lt128(a, b)) {
        a = b64_sub128(b, a);
        sign = pn;
    } else {
        a = vec4<u32>(0u);
    }
    return b64_round(a, e_min, sign);
}

// (-1)^neg * m * 2^e_min rounded once to an f32 word; a zero magnitude is +0.
fn b64_to_f32(m: vec4<u32>, neg: u32, e_min: i32) -> u32 {
    if (b64_is_zero128(m)) {
        return 0u;
    }
    let sign = neg << 31u;
    let len = i32(b64_bitlen128(m));
    var e = e_min + len - 1;
    if (e > 127) {
        return sign | 0x7f800000u;
    }
    // To units of 2^-149 below the normal range, else to 24 bits.
    let subnormal = e < -126;
    let k = select(len - 24, -(e_min + 149), subnormal);
    var mag = vec4<u32>(0u);
    if (k < 128) {
        mag = b64_scale(m, k);
    }
    if (subnormal) {
        if (mag.x >= 0x800000u || mag.y != 0u || mag.z != 0u || mag.w != 0u) {
            return sign | 0x00800000u;
        }
        return sign | mag.x;
    }
    if (mag.x == 0x1000000u) {
        mag = b64_shr128(mag, 1u);
        e = e + 1;
        if (e > 127) {
            return sign | 0x7f800000u;
        }
    }
    return sign | (u32(e + 127) << 23u) | (mag.x & 0x7fffffu);
}

// A binary64 value from its bit pattern (low word, high word), and back.
fn b64_from_bits(lo: u32, hi: u32) -> B64 {
    let field = (hi >> 20u) & 0x7ffu;
    let frac_hi = hi & 0xfffffu;
    let neg = hi >> 31u;
    if (field == 0x7ffu) {
        if ((frac_hi | lo) == 0u) {
            return b64_inf(neg);
        }
        return b64_nan();
    }
    if (field == 0u) {
        return B64(lo, frac_hi, -1074, neg, B64_FINITE);
    }
    return B64(lo, frac_hi | 0x100000u, i32(field) - 1075, neg, B64_FINITE);
}

fn b64_to_bits(v: B64) -> vec2<u32> {
    let sign = v.neg << 31u;
    if (v.kind == B64_INF) {
        return vec2<u32>(0u, sign | 0x7ff00000u);
    }
    if (v.kind == B64_NAN) {
        return vec2<u32>(0u, 0x7ff80000u);
    }
    if ((v.hi & 0x100000u) == 0u) {
        return vec2<u32>(v.lo, sign | v.hi);
    }
    return vec2<u32>(v.lo, sign | (u32(v.exp + 1075) << 20u) | (v.hi & 0xfffffu));
}
