// Exact sums of the typed resize passes, shared by the horizontal and vertical
// shaders: the taps of one output sample are input[first + t * stride], t below
// count, with split-f64 weights (mantissa low, mantissa high, exponent, negative)
// at coeffs[wbase + 4 t]. Uses the binary64 library above.

fn typed_weight(wbase: u32, t: u32) -> B64 {
    let i = wbase + 4u * t;
    return B64(u32(coeffs[i]), u32(coeffs[i + 1u]), coeffs[i + 2u], u32(coeffs[i + 3u]), B64_FINITE);
}

// A signed 128-bit sum in sign and magnitude (an exact cancel leaves +0 in the
// magnitude with the sign it had).
struct TypedSum {
    mag: vec4<u32>,
    neg: u32,
}

// `acc` plus the term of magnitude `term` and sign `tneg`, exactly.
fn typed_sum_add(acc: TypedSum, term: vec4<u32>, tneg: u32) -> TypedSum {
    if (b64_is_zero128(term)) {
        return acc;
    }
    if (b64_is_zero128(acc.mag)) {
        return TypedSum(term, tneg);
    }
    if (acc.neg == tneg) {
        return TypedSum(b64_add128(acc.mag, term).v, tneg);
    }
    if (b64_lt128(term, acc.mag)) {
        return TypedSum(b64_sub128(acc.mag, term), acc.neg);
    }
    if (b64_lt128(acc.mag, term)) {
        return TypedSum(b64_sub128(term, acc.mag), tneg);
    }
    return TypedSum(vec4<u32>(0u), acc.neg);
}

// "F": a row holding an infinity or NaN takes its special word (first NaN payload
// quieted; an infinity times a zero weight, or infinities of both signs, the
// quiet NaN; else that infinity): x = 1 and that word in y; x = 0 for a row of
// finite samples.
fn typed_f_special(first: u32, stride: u32, count: u32, wbase: u32) -> vec2<u32> {
    var first_nan = 0u;
    var has_nan = false;
    var pos_inf = false;
    var neg_inf = false;
    var special = false;
    for (var t = 0u; t < count; t = t + 1u) {
        let s = input[first + t * stride];
        if (((s >> 23u) & 0xffu) != 0xffu) {
            continue;
        }
        special = true;
        let w = typed_weight(wbase, t);
        if ((s & 0x7fffffu) != 0u) {
            if (!has_nan) {
                first_nan = s | 0x00400000u;
                has_nan = true;
            }
        } else if ((w.lo | w.hi) == 0u) {
            if (!has_nan) {
                first_nan = 0x7fc00000u;
                has_nan = true;
            }
        } else if ((s >> 31u) != w.neg) {
            neg_inf = true;
        } else {
            pos_inf = true;
        }
    }
    if (!special) {
        return vec2<u32>(0u, 0u);
    }
    if (has_nan) {
        return vec2<u32>(1u, first_nan);
    }
    if (pos_inf && neg_inf) {
        return vec2<u32>(1u, 0x7fc00000u);
    }
    return vec2<u32>(1u, select(0xff800000u, 0x7f800000u, pos_inf));
}

// The significand and exponent of a finite non-zero "F" sample: (fraction with
// the hidden bit, field - 150), or (bare fraction, -149) for a subnormal.
fn typed_f_sig(s: u32) -> vec2<i32> {
    let field = (s >> 23u) & 0xffu;
    if (field == 0u) {
        return vec2<i32>(i32(s & 0x7fffffu), -149);
    }
    return vec2<i32>(i32((s & 0x7fffffu) | 0x800000u), i32(field) - 150);
}

// "F", codes 6 and 9: a row with special samples takes their word; otherwise the
// exact sum of significand times weight mantissa, scaled to the smallest term
// exponent (terms 128 or more bits above it are lost), rounded once to f32 (+0
// for an empty or cancelled sum).
fn typed_f_exact(first: u32, stride: u32, count: u32, wbase: u32) -> u32 {
    let sp = typed_f_special(first, stride, count, wbase);
    if (sp.x != 0u) {
        return sp.y;
    }
    var e_min = 0;
    var found = false;
    for (var t = 0u; t < count; t = t + 1u) {
        let s = input[first + t * stride];
        let w = typed_weight(wbase, t);
        if ((w.lo | w.hi) == 0u || (s & 0x7fffffffu) == 0u) {
            continue;
        }
        let e = typed_f_sig(s).y + w.exp;
        if (!found || e < e_min) {
            e_min = e;
            found = true;
        }
    }
    if (!found) {
        return 0u;
    }
    var sum = TypedSum(vec4<u32>(0u), 0u);
    for (var t = 0u; t < count; t = t + 1u) {
        let s = input[first + t * stride];
        let w = typed_weight(wbase, t);
        if ((w.lo | w.hi) == 0u || (s & 0x7fffffffu) == 0u) {
            continue;
        }
        let se = typed_f_sig(s);
        let shift = u32(se.y + w.exp - e_min);
        if (shift >= 128u) {
            continue;
        }
        let term = b64_shl128(b64_mul_sig_mant(u32(se.x), w.lo, w.hi), shift);
        let tneg = (s >> 31u) ^ w.neg;
        sum = typed_sum_add(sum, term, tneg);
    }
    return b64_to_f32(sum.mag, sum.neg, e_min);
}

// "F", code 3 (Box enlargement): the word at the row's first tap, a NaN quieted
// and -0 made +0, as the CPU's one-tap sum from +0 leaves it.
fn typed_f_copy(s: u32) -> u32 {
    if (s == 0x80000000u) {
        return 0u;
    }
    if (((s >> 23u) & 0xffu) == 0xffu && (s & 0x7fffffu) != 0u) {
        return s | 0x00400000u;
    }
    return s;
}

// "F", code 4 (2:1 Box): a row of two taps is 0 + s0 * 0.5 + s1 * 0.5 in f32, in
// that order; another row the word at its first tap.
fn typed_f_halve(first: u32, stride: u32, count: u32) -> u32 {
    if (count != 2u) {
        return input[first];
    }
    let a = bitcast<f32>(input[first]) * 0.5;
    let b = bitcast<f32>(input[first + stride]) * 0.5;
    return bitcast<u32>((0.0 + a) + b);
}

// "F", code 12: the ordered binary64 accumulation, products rounded on their own
// below `separate_below`, rounded once to f32 (a row with special samples takes
// their word). A zero state keeps its sign, as the CPU's f64 sum does.
fn typed_f_ordered(first: u32, stride: u32, count: u32, wbase: u32, separate_below: u32) -> u32 {
    let sp = typed_f_special(first, stride, count, wbase);
    if (sp.x != 0u) {
        return sp.y;
    }
    var st = B64(0u, 0u, 0, 0u, B64_FINITE);
    for (var t = 0u; t < count; t = t + 1u) {
        let s = input[first + t * stride];
        let w = typed_weight(wbase, t);
        if ((w.lo | w.hi) == 0u || (s & 0x7fffffffu) == 0u) {
            continue;
        }
        let field = (s >> 23u) & 0xffu;
        var sig = (s & 0x7fffffu) | 0x800000u;
        var sexp = i32(field) - 150;
        if (field == 0u) {
            sig = s & 0x7fffffu;
            sexp = -149;
        }
        let p = b64_mul_sig_mant(sig, w.lo, w.hi);
        st = b64_add_product(st, p, sexp + w.exp, (s >> 31u) ^ w.neg, t < separate_below);
    }
    if (st.kind == B64_NAN) {
        return 0x7fc00000u;
    }
    if (st.kind == B64_INF) {
        return (st.neg << 31u) | 0x7f800000u;
    }
    if ((st.lo | st.hi) == 0u) {
        return st.neg << 31u;
    }
    return b64_to_f32(b64_mag(st), st.neg, st.exp);
}

// "I": the exact sum of |sample| times the weight mantissas, scaled to the
// smallest weight exponent, rounded half away from zero to an i32 word.
fn typed_i(first: u32, stride: u32, count: u32, wbase: u32) -> u32 {
    var e_min = 0;
    var found = false;
    for (var t = 0u; t < count; t = t + 1u) {
        let s = input[first + t * stride];
        let w = typed_weight(wbase, t);
        if ((w.lo | w.hi) == 0u || s == 0u) {
            continue;
        }
        if (!found || w.exp < e_min) {
            e_min = w.exp;
            found = true;
        }
    }
    if (!found) {
        return 0u;
    }
    var sum = TypedSum(vec4<u32>(0u), 0u);
    for (var t = 0u; t < count; t = t + 1u) {
        let s = input[first + t * stride];
        let w = typed_weight(wbase, t);
        if ((w.lo | w.hi) == 0u || s == 0u) {
            continue;
        }
        let sneg = s >> 31u;
        let mag = select(s, 0u - s, sneg != 0u);
        let term = b64_shl128(b64_mul_sig_mant(mag, w.lo, w.hi), u32(w.exp - e_min));
        let tneg = sneg ^ w.neg;
        sum = typed_sum_add(sum, term, tneg);
    }
    if (b64_is_zero128(sum.mag)) {
        return 0u;
    }
    var q = vec4<u32>(0u);
    if (e_min >= 0) {
        q = b64_shl128(sum.mag, u32(e_min));
    } else if (-e_min < 128) {
        let r = u32(-e_min);
        q = b64_shr128(sum.mag, r);
        if ((b64_shr128(sum.mag, r - 1u).x & 1u) != 0u) {
            q = b64_add128(q, vec4<u32>(1u, 0u, 0u, 0u)).v;
        }
    }
    return select(q.x, 0u - q.x, sum.neg != 0u);
}

// "I;16": the exact sum of the 16-bit values (low half of each texel) times the
// weights, rounded once to f32, then stored as the CPU stores a 16-bit result:
// r = trunc(v + 0.5) (or v - 0.5 below zero) in f32, low byte clamp(r mod 256),
// high byte clamp(r / 256), both truncating.
fn typed_luma16(first: u32, stride: u32, count: u32, wbase: u32) -> u32 {
    var e_min = 0;
    var found = false;
    for (var t = 0u; t < count; t = t + 1u) {
        let v = input[first + t * stride] & 0xffffu;
        let w = typed_weight(wbase, t);
        if ((w.lo | w.hi) == 0u || v == 0u) {
            continue;
        }
        if (!found || w.exp < e_min) {
            e_min = w.exp;
            found = true;
        }
    }
    var word = 0u;
    if (found) {
        var sum = TypedSum(vec4<u32>(0u), 0u);
        for (var t = 0u; t < count; t = t + 1u) {
            let v = input[first + t * stride] & 0xffffu;
            let w = typed_weight(wbase, t);
            if ((w.lo | w.hi) == 0u || v == 0u) {
                continue;
            }
            let term = b64_shl128(b64_mul_sig_mant(v, w.lo, w.hi), u32(w.exp - e_min));
            sum = typed_sum_add(sum, term, w.neg);
        }
        word = b64_to_f32(sum.mag, sum.neg, e_min);
    }
    let f = bitcast<f32>(word);
    let shifted = select(f - 0.5, f + 0.5, f >= 0.0);
    let r = i32(trunc(shifted));
    let low = u32(clamp(r % 256, 0, 255));
    let high = u32(clamp(r / 256, 0, 255));
    return low | (high << 8u);
}

// One output word of an exact typed resize pass, by the control code in
// `premultiply` (see the pass shaders). The horizontal "F" sum rounds the
// products of each whole group of 16 taps on their own, the vertical one fuses
// every product. Uses lib/resize_pass.wgsl.
fn typed_pass(gid: vec3<u32>, horizontal: bool) {
    let x = gid.x;
    let y = gid.y;
    if (!resize_in_output(horizontal, x, y)) {
        return;
    }
    let taps = resize_taps(horizontal, x, y);
    let count = taps.count;
    var word = 0u;
    if (params.premultiply == 2u) {
        word = params.channels;
    } else if (params.premultiply == 3u) {
        word = typed_f_copy(input[taps.first]);
    } else if (params.premultiply == 4u) {
        word = typed_f_halve(taps.first, taps.stride, count);
    } else if (params.premultiply == 6u || params.premultiply == 9u) {
        word = typed_f_exact(taps.first, taps.stride, count, taps.wbase);
    } else if (params.premultiply == 10u) {
        word = typed_luma16(taps.first, taps.stride, count, taps.wbase);
    } else if (params.premultiply == 11u) {
        word = typed_i(taps.first, taps.stride, count, taps.wbase);
    } else {
        word = typed_f_ordered(taps.first, taps.stride, count, taps.wbase, select(0u, 16u * (count / 16u), horizontal));
    }
    output[y * params.dst_w + x] = word;
}
