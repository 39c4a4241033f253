// Transform through geometry records: the host has mapped every output pixel to
// its source exactly as the CPU does, and this pass samples it. The table holds
// the fill texel, the zero texel, then 13 words per output pixel: word 0 the
// kind (0 fill, 1 nearest sample, 2 zero, 3 bilinear, 4 bicubic); for a nearest
// sample word 1 is the source index; for a filtered one words 1-4 are the
// clamped columns x0 - 1 .. x0 + 2, words 5-8 the clamped rows y0 - 1 .. y0 + 2
// times the width, and words 9-10 and 11-12 the fractions dx and dy as binary64
// (low word first); after the records, for filtered sampling of straight alpha,
// the CPU's premultiplication table (byte a * 256 + c). Filtered samples are
// computed in binary64 arithmetic
// emulated in 32-bit words, every step rounded as the CPU's double-precision
// kernel rounds it (fused multiply-adds included), so no device floating point
// can change a byte. Words of the block: the output size, then the transform's.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;
@group(0) @binding(3) var<storage, read> table: array<u32>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

// ---- binary64 numbers: (-1)^neg * m * 2^e, m a 53-bit integer (hi holds bits
// 32-52) with bit 52 set, or m = 0 for zero. Only finite values in the normal
// range occur here: samples are bytes and fractions lie in [0, 1).
struct F64 {
    neg: u32,
    e: i32,
    lo: u32,
    hi: u32,
}

fn f64_zero() -> F64 {
    return F64(0u, 0, 0u, 0u);
}

fn f64_is_zero(a: F64) -> bool {
    return a.lo == 0u && a.hi == 0u;
}

fn f64_neg(a: F64) -> F64 {
    return F64(a.neg ^ 1u, a.e, a.lo, a.hi);
}

// A non-zero 128-bit value rounded to 53 bits (nearest, ties to even), times 2^e.
fn f64_round(neg: u32, v: vec4<u32>, e: i32) -> F64 {
    let top = wide_top_bit(v);
    if (top <= 52u) {
        let s = wide_shl(v, 52u - top);
        return F64(neg, e - i32(52u - top), s.x, s.y);
    }
    let shift = top - 52u;
    var lo = wide_shr_word(v, shift);
    var hi = wide_shr_word(v, shift + 32u) & 0x1fffffu;
    var ex = e + i32(shift);
    let half = wide_bit(v, shift - 1u) == 1u;
    let sticky = wide_any_below(v, shift - 1u);
    if (half && (sticky || (lo & 1u) == 1u)) {
        lo = lo + 1u;
        if (lo == 0u) {
            hi = hi + 1u;
        }
        if (hi == 0x200000u) {
            hi = 0x100000u;
            ex = ex + 1;
        }
    }
    return F64(neg, ex, lo, hi);
}

// A small integer, exactly.
fn f64_from_int(v: i32) -> F64 {
    if (v == 0) {
        return f64_zero();
    }
    let neg = select(0u, 1u, v < 0);
    let m = u32(abs(v));
    let top = firstLeadingBit(m);
    // m << (52 - top) as a 53-bit significand.
    let s = 52u - top;
    var lo = 0u;
    var hi = 0u;
    if (s >= 32u) {
        hi = m << (s - 32u);
    } else {
        lo = m << s;
        hi = select(0u, m >> (32u - s), s != 0u);
    }
    return F64(neg, -i32(s), lo, hi);
}

fn f64_from_bits(lo: u32, hi: u32) -> F64 {
    let neg = hi >> 31u;
    let field = (hi >> 20u) & 0x7ffu;
    let frac_hi = hi & 0xfffffu;
    if (field == 0u) {
        if (lo == 0u && frac_hi == 0u) {
            return F64(neg, 0, 0u, 0u);
        }
        return f64_round(neg, vec4<u32>(lo, frac_hi, 0u, 0u), -1074);
    }
    return F64(neg, i32(field) - 1075, lo, frac_hi | 0x100000u);
}

fn f64_to_bits(a: F64) -> vec2<u32> {
    if (f64_is_zero(a)) {
        return vec2<u32>(0u, a.neg << 31u);
    }
    let field = u32(a.e + 1075);
    return vec2<u32>(a.lo, (a.neg << 31u) | (field << 20u) | (a.hi & 0xfffffu));
}

// v >> n (n < 128), the bits shifted out folded into bit 0.
fn wide_shr_sticky(v: vec4<u32>, n: u32) -> vec4<u32> {
    if (n == 0u) {
        return v;
    }
    var out = vec4<u32>(0u);
    if (n < 128u) {
        out.x = wide_shr_word(v, n);
    }
    if (n + 32u < 128u) {
        out.y = wide_shr_word(v, n + 32u);
    }
    if (n + 64u < 128u) {
        out.z = wide_shr_word(v, n + 64u);
    }
    if (n + 96u < 128u) {
        out.w = wide_shr_word(v, n + 96u);
    }
    var lost = v.x != 0u || v.y != 0u || v.z != 0u || v.w != 0u;
    if (n < 128u) {
        lost = wide_any_below(v, n);
    }
    if (lost) {
        out.x = out.x | 1u;
    }
    return out;
}

// The 106-bit product of two 53-bit significands.
fn mul_53(a: F64, b: F64) -> vec4<u32> {
    var x = array<u32, 4>(a.lo & 0xffffu, a.lo >> 16u, a.hi & 0xffffu, a.hi >> 16u);
    var y = array<u32, 4>(b.lo & 0xffffu, b.lo >> 16u, b.hi & 0xffffu, b.hi >> 16u);
    var col = array<u32, 9>(0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    for (var i = 0u; i < 4u; i = i + 1u) {
        for (var j = 0u; j < 4u; j = j + 1u) {
            let p = x[i] * y[j];
            col[i + j] = col[i + j] + (p & 0xffffu);
            col[i + j + 1u] = col[i + j + 1u] + (p >> 16u);
        }
    }
    var limbs = array<u32, 8>(0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    var carry = 0u;
    for (var k = 0u; k < 8u; k = k + 1u) {
        let s = col[k] + carry;
        limbs[k] = s & 0xffffu;
        carry = s >> 16u;
    }
    return vec4<u32>(limbs[0] | (limbs[1] << 16u), limbs[2] | (limbs[3] << 16u), limbs[4] | (limbs[5] << 16u),
                     limbs[6] | (limbs[7] << 16u));
}

// a * b + c rounded once (nearest, ties to even), for finite normal operands
// and results.
fn fma64(a: F64, b: F64, c: F64) -> F64 {
    let pneg = a.neg ^ b.neg;
    if (f64_is_zero(a) || f64_is_zero(b)) {
        if (f64_is_zero(c)) {
            return F64(pneg & c.neg, 0, 0u, 0u);
        }
        return c;
    }
    // Both operands with their top bit at 125: the sum then fits 127 bits.
    let prod = mul_53(a, b);
    let ptop = wide_top_bit(prod);
    let x = wide_shl(prod, 125u - ptop);
    let ex = a.e + b.e - i32(125u - ptop);
    var sum = x;
    var neg = pneg;
    var e = ex;
    if (!f64_is_zero(c)) {
        let y = wide_shl(vec4<u32>(c.lo, c.hi, 0u, 0u), 73u);
        let ey = c.e - 73;
        var big = x;
        var small = y;
        var bneg = pneg;
        var sneg = c.neg;
        var diff = ex - ey;
        if (ey > ex) {
            big = y;
            small = x;
            bneg = c.neg;
            sneg = pneg;
            e = ey;
            diff = ey - ex;
        }
        small = wide_shr_sticky(small, u32(min(diff, 200)));
        if (bneg == sneg) {
            sum = wide_add(big, small);
            neg = bneg;
        } else if (wide_less(big, small)) {
            sum = wide_sub(small, big);
            neg = sneg;
        } else {
            sum = wide_sub(big, small);
            neg = bneg;
        }
        if (sum.x == 0u && sum.y == 0u && sum.z == 0u && sum.w == 0u) {
            return f64_zero();
        }
    }
    return f64_round(neg, sum, e);
}

// The CPU's store of an interpolated value into a byte: 0 for zero, negative
// values and NaN, 255 above 255, else truncated.
fn f64_to_byte(a: F64) -> u32 {
    if (a.neg == 1u || f64_is_zero(a)) {
        return 0u;
    }
    if (a.e >= -44) {
        return 255u;
    }
    let shift = u32(-a.e);
    if (shift >= 64u) {
        return 0u;
    }
    return min(a.hi >> (shift - 32u), 255u);
}

// ---- sampling as a short program of fused steps, so that the emulated fma is
// compiled once: a step (dst, a, b, c) computes reg[dst] = reg[a] * reg[b] +
// reg[c], with reg[c] negated when c carries 0x100. Registers: 0 zero, 1 one,
// 2 two, 3 dx, 4 dy, 5-8 scratch, 9-24 the inputs, 25-28 the bicubic rows; the
// result is left in 5.

// Bilinear: inputs 9 p00, 10 p01, 11 p10 - p00, 12 p11 - p01 (exact integers):
// t = fma(p10 - p00, dx, p00), s = fma(p11 - p01, dx, p01), fma(s - t, dy, t).
var<private> BILINEAR: array<vec4<u32>, 4> = array<vec4<u32>, 4>(
    vec4<u32>(5u, 11u, 3u, 9u),
    vec4<u32>(6u, 12u, 3u, 10u),
    vec4<u32>(7u, 6u, 1u, 0x105u),
    vec4<u32>(5u, 7u, 4u, 5u),
);

// Bicubic: row j's inputs at 9 + 4j are p4, p3, q3 - q1 and q2 of its four
// bytes (exact integers), and the row is fma(dx, fma(dx, fma(dx, p4, p3),
// q3 - q1), q2); the column cubic through the rows q1..q4 (25-28) at dy forms
// p3 = fma(q1 - q2, 2, q3) - q4, p2 = q3 - q1, p4 = ((q2 - q1) - q3) + q4, each
// step rounded, then fma(dy, fma(dy, fma(dy, p4, p3), p2), q2).
var<private> BICUBIC: array<vec4<u32>, 22> = array<vec4<u32>, 22>(
    vec4<u32>(5u, 3u, 9u, 10u), vec4<u32>(5u, 3u, 5u, 11u), vec4<u32>(25u, 3u, 5u, 12u),
    vec4<u32>(5u, 3u, 13u, 14u), vec4<u32>(5u, 3u, 5u, 15u), vec4<u32>(26u, 3u, 5u, 16u),
    vec4<u32>(5u, 3u, 17u, 18u), vec4<u32>(5u, 3u, 5u, 19u), vec4<u32>(27u, 3u, 5u, 20u),
    vec4<u32>(5u, 3u, 21u, 22u), vec4<u32>(5u, 3u, 5u, 23u), vec4<u32>(28u, 3u, 5u, 24u),
    vec4<u32>(5u, 25u, 1u, 0x11au), vec4<u32>(5u, 5u, 2u, 27u), vec4<u32>(6u, 5u, 1u, 0x11cu),
    vec4<u32>(7u, 27u, 1u, 0x119u),
    vec4<u32>(8u, 26u, 1u, 0x119u), vec4<u32>(8u, 8u, 1u, 0x11bu), vec4<u32>(8u, 8u, 1u, 28u),
    vec4<u32>(5u, 4u, 8u, 6u), vec4<u32>(5u, 4u, 5u, 7u), vec4<u32>(5u, 4u, 5u, 26u),
);

// Where the premultiplication table starts (after the records), and whether
// the table is bound: filtered sampling of straight alpha premultiplies every
// tap's colour bytes through it, as the CPU premultiplies its input.
var<private> lut_base: u32;
var<private> premultiply: bool;

fn sample_byte(index: u32, c: u32) -> i32 {
    let p = input[index];
    let v = texel_byte(p, c);
    if (premultiply && c != 3u) {
        let i = texel_byte(p, 3u) * 256u + v;
        return i32((table[lut_base + (i >> 2u)] >> ((i & 3u) * 8u)) & 0xffu);
    }
    return i32(v);
}

// The CPU's unpremultiplication: min(255, c * 255 / a), c itself for a = 0.
fn unpremultiply(c: u32, a: u32) -> u32 {
    if (a == 0u) {
        return c;
    }
    return min((c * 255u) / a, 255u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let ow = word(4u);
    let oh = word(5u);
    if (gid.x >= ow || gid.y >= oh) {
        return;
    }
    let m = word(2u);
    let idx = gid.y * ow + gid.x;
    let r = 2u + idx * 13u;
    let kind = table[r];
    if (kind == 1u) {
        output[idx] = input[table[r + 1u]];
        return;
    }
    if (kind == 2u) {
        output[idx] = table[1];
        return;
    }
    if (kind != 3u && kind != 4u) {
        output[idx] = table[0];
        return;
    }
    lut_base = 2u + ow * oh * 13u;
    premultiply = arrayLength(&table) > lut_base;
    var regs: array<F64, 29>;
    regs[0] = f64_zero();
    regs[1] = f64_from_int(1);
    regs[2] = f64_from_int(2);
    regs[3] = f64_from_bits(table[r + 9u], table[r + 10u]);
    regs[4] = f64_from_bits(table[r + 11u], table[r + 12u]);
    // The bytes the storage holds: L one, LA two (bytes 0 and 3), RGB three,
    // the four-byte storages four; the others as the upload packs them.
    var v = array<u32, 4>(0u, 0u, 0u, 255u);
    for (var c = 0u; c < 4u; c = c + 1u) {
        let used = c == 0u || (c == 3u && m != 0u && m != 2u) || ((c == 1u || c == 2u) && m >= 2u);
        if (!used) {
            continue;
        }
        var steps = 4u;
        if (kind == 3u) {
            let p00 = sample_byte(table[r + 6u] + table[r + 2u], c);
            let p10 = sample_byte(table[r + 6u] + table[r + 3u], c);
            let p01 = sample_byte(table[r + 7u] + table[r + 2u], c);
            let p11 = sample_byte(table[r + 7u] + table[r + 3u], c);
            regs[9] = f64_from_int(p00);
            regs[10] = f64_from_int(p01);
            regs[11] = f64_from_int(p10 - p00);
            regs[12] = f64_from_int(p11 - p01);
        } else {
            steps = 22u;
            for (var j = 0u; j < 4u; j = j + 1u) {
                let row = table[r + 5u + j];
                let q1 = sample_byte(row + table[r + 1u], c);
                let q2 = sample_byte(row + table[r + 2u], c);
                let q3 = sample_byte(row + table[r + 3u], c);
                let q4 = sample_byte(row + table[r + 4u], c);
                let base = 9u + 4u * j;
                regs[base] = f64_from_int(((q2 - q1) - q3) + q4);
                regs[base + 1u] = f64_from_int(2 * (q1 - q2) + q3 - q4);
                regs[base + 2u] = f64_from_int(q3 - q1);
                regs[base + 3u] = f64_from_int(q2);
            }
        }
        for (var k = 0u; k < steps; k = k + 1u) {
            var step = BILINEAR[min(k, 3u)];
            if (kind == 4u) {
                step = BICUBIC[k];
            }
            var addend = regs[step.w & 0xffu];
            if ((step.w & 0x100u) != 0u) {
                addend = f64_neg(addend);
            }
            regs[step.x] = fma64(regs[step.y], regs[step.z], addend);
        }
        v[c] = f64_to_byte(regs[5]);
    }
    if (premultiply) {
        for (var c = 0u; c < 3u; c = c + 1u) {
            v[c] = unpremultiply(v[c], v[3]);
        }
    }
    if (m < 2u) {
        v[1] = v[0];
        v[2] = v[0];
    }
    output[idx] = pack_texel(v[0], v[1], v[2], v[3]);
}
