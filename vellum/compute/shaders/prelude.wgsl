// ---- shared prelude (vellum/compute/shaders/prelude.wgsl) ----
// Texel words: byte 0 is the first band, byte 3 the fourth (alpha, K or padding).
// Mode codes: 0 L/1/P, 1 LA/PA, 2 RGB/HSV/YCbCr, 3 RGBA/RGBa, 4 CMYK, 5 I;16,
// 6 RGBX, 7 I, 8 F.

fn texel_byte(p: u32, i: u32) -> u32 {
    return (p >> (8u * i)) & 0xffu;
}

fn pack_texel(r: u32, g: u32, b: u32, a: u32) -> u32 {
    return (r & 0xffu) | ((g & 0xffu) << 8u) | ((b & 0xffu) << 16u) | ((a & 0xffu) << 24u);
}

// G and B bands are present.
fn mode_has_gb(m: u32) -> bool {
    return m >= 2u;
}

// Byte 3 is alpha.
fn mode_has_alpha(m: u32) -> bool {
    return m == 1u || m == 3u;
}

// Byte 3 is stored and carried (alpha, K, padding, or part of a 32-bit sample).
fn mode_keeps_fourth(m: u32) -> bool {
    return m == 1u || m == 3u || m == 4u || m == 5u || m == 7u || m == 8u;
}

// A texel moved to a new place: its first three bytes as they are, byte 3 where
// the mode keeps one and 255 otherwise, so 32-bit samples move whole.
fn moved_texel(s: u32, m: u32) -> u32 {
    var a = 255u;
    if (mode_keeps_fourth(m)) {
        a = texel_byte(s, 3u);
    }
    return (s & 0x00ffffffu) | (a << 24u);
}

// ---- exactly rounded f32 fused multiply-add ----
// The builtin fma is not fused on every driver, so a shader that needs a*b + c
// with one rounding calls fma_exact: the exact sum is formed in a 128-bit integer
// and rounded once to nearest, ties to even (subnormal results included).

// 128-bit words, word 0 least significant.
fn wide_shl(v: vec4<u32>, n: u32) -> vec4<u32> {
    var src = array<u32, 4>(v.x, v.y, v.z, v.w);
    var out = array<u32, 4>(0u, 0u, 0u, 0u);
    let w = n / 32u;
    let b = n % 32u;
    for (var i = 0u; i < 4u; i = i + 1u) {
        if (i >= w) {
            var word = src[i - w] << b;
            if (b != 0u && i >= w + 1u) {
                word = word | (src[i - w - 1u] >> (32u - b));
            }
            out[i] = word;
        }
    }
    return vec4<u32>(out[0], out[1], out[2], out[3]);
}

fn wide_add(a: vec4<u32>, b: vec4<u32>) -> vec4<u32> {
    var x = array<u32, 4>(a.x, a.y, a.z, a.w);
    var y = array<u32, 4>(b.x, b.y, b.z, b.w);
    var carry = 0u;
    for (var i = 0u; i < 4u; i = i + 1u) {
        let s = x[i] + y[i];
        let c1 = select(0u, 1u, s < x[i]);
        let t = s + carry;
        let c2 = select(0u, 1u, t < s);
        x[i] = t;
        carry = c1 + c2;
    }
    return vec4<u32>(x[0], x[1], x[2], x[3]);
}

// a - b for a >= b.
fn wide_sub(a: vec4<u32>, b: vec4<u32>) -> vec4<u32> {
    var x = array<u32, 4>(a.x, a.y, a.z, a.w);
    var y = array<u32, 4>(b.x, b.y, b.z, b.w);
    var borrow = 0u;
    for (var i = 0u; i < 4u; i = i + 1u) {
        let d = x[i] - y[i];
        let b1 = select(0u, 1u, x[i] < y[i]);
        let t = d - borrow;
        let b2 = select(0u, 1u, d < borrow);
        x[i] = t;
        borrow = b1 + b2;
    }
    return vec4<u32>(x[0], x[1], x[2], x[3]);
}

fn wide_less(a: vec4<u32>, b: vec4<u32>) -> bool {
    if (a.w != b.w) { return a.w < b.w; }
    if (a.z != b.z) { return a.z < b.z; }
    if (a.y != b.y) { return a.y < b.y; }
    return a.x < b.x;
}

// Index of the highest set bit; the caller guarantees v != 0.
fn wide_top_bit(v: vec4<u32>) -> u32 {
    if (v.w != 0u) { return 96u + firstLeadingBit(v.w); }
    if (v.z != 0u) { return 64u + firstLeadingBit(v.z); }
    if (v.y != 0u) { return 32u + firstLeadingBit(v.y); }
    return firstLeadingBit(v.x);
}

// Bit i of v (i < 128).
fn wide_bit(v: vec4<u32>, i: u32) -> u32 {
    var x = array<u32, 4>(v.x, v.y, v.z, v.w);
    return (x[i / 32u] >> (i % 32u)) & 1u;
}

// Whether any bit below position i is set.
fn wide_any_below(v: vec4<u32>, i: u32) -> bool {
    var x = array<u32, 4>(v.x, v.y, v.z, v.w);
    let w = i / 32u;
    let b = i % 32u;
    for (var k = 0u; k < 4u; k = k + 1u) {
        if (k < w && x[k] != 0u) { return true; }
    }
    if (w < 4u && b != 0u && (x[w] & ((1u << b) - 1u)) != 0u) { return true; }
    return false;
}

// v >> i as one word (the caller guarantees the result fits in 32 bits).
fn wide_shr_word(v: vec4<u32>, i: u32) -> u32 {
    var x = array<u32, 4>(v.x, v.y, v.z, v.w);
    let w = i / 32u;
    let b = i % 32u;
    var r = x[w] >> b;
    if (b != 0u && w + 1u < 4u) {
        r = r | (x[w + 1u] << (32u - b));
    }
    return r;
}

// 24-bit significand and exponent of a finite non-zero f32: |x| = m * 2^e.
fn f32_parts(bits: u32) -> vec2<i32> {
    let exp = (bits >> 23u) & 0xffu;
    let frac = bits & 0x7fffffu;
    if (exp == 0u) {
        return vec2<i32>(i32(frac), -149);
    }
    return vec2<i32>(i32(frac | 0x800000u), i32(exp) - 150);
}

// a * b as a 64-bit integer in a wide value (both below 2^24).
fn mul_24(a: u32, b: u32) -> vec4<u32> {
    let a0 = a & 0xfffu;
    let a1 = a >> 12u;
    let b0 = b & 0xfffu;
    let b1 = b >> 12u;
    // Each partial product is below 2^24; the sum is assembled in 12-bit steps.
    let low = a0 * b0;
    let mid = a0 * b1 + a1 * b0;
    let high = a1 * b1;
    let v = vec4<u32>(low, 0u, 0u, 0u);
    let m = wide_shl(vec4<u32>(mid, 0u, 0u, 0u), 12u);
    let h = wide_shl(vec4<u32>(high, 0u, 0u, 0u), 24u);
    return wide_add(wide_add(v, m), h);
}

fn fma_exact(a: f32, b: f32, c: f32) -> f32 {
    let ab = bitcast<u32>(a);
    let bb = bitcast<u32>(b);
    let cb = bitcast<u32>(c);
    let a_finite = (ab & 0x7f800000u) != 0x7f800000u;
    let b_finite = (bb & 0x7f800000u) != 0x7f800000u;
    let c_finite = (cb & 0x7f800000u) != 0x7f800000u;
    let a_zero = (ab & 0x7fffffffu) == 0u;
    let b_zero = (bb & 0x7fffffffu) == 0u;
    // An infinite or NaN factor, or a zero one, makes the product exact: one rounding.
    if (!a_finite || !b_finite || a_zero || b_zero) {
        return a * b + c;
    }
    // A finite product plus an infinite or NaN addend is the addend.
    if (!c_finite) {
        return c;
    }
    // Adding zero rounds the product once (its sign is the product's).
    if ((cb & 0x7fffffffu) == 0u) {
        return a * b;
    }
    let pa = f32_parts(ab);
    let pb = f32_parts(bb);
    let pc = f32_parts(cb);
    let p_neg = ((ab ^ bb) >> 31u) == 1u;
    let c_neg = (cb >> 31u) == 1u;
    let p = mul_24(u32(pa.x), u32(pb.x));
    let ep = pa.y + pb.y;
    let ec = pc.y;
    let mc = vec4<u32>(u32(pc.x), 0u, 0u, 0u);
    // Both terms on one grid 2^e; a term far below the other's last bit stays only
    // as a sticky unit, well below the rounding position.
    var x = vec4<u32>(0u);
    var y = vec4<u32>(0u);
    var e = 0;
    let d = ep - ec;
    if (d >= 0) {
        if (d <= 64) {
            x = wide_shl(p, u32(d));
            y = mc;
            e = ec;
        } else {
            // The addend is below 2^(ep - 40): less than one unit of this grid. The
            // stand-in unit is odd on an even grid, so it falls on no rounding
            // boundary and rounds as the true value would.
            x = wide_shl(p, 40u);
            y = vec4<u32>(1u, 0u, 0u, 0u);
            e = ep - 40;
        }
    } else {
        if (-d <= 100) {
            x = p;
            y = wide_shl(mc, u32(-d));
            e = ep;
        } else {
            // The product is below 2^(ec - 52): less than one unit of this grid.
            x = vec4<u32>(1u, 0u, 0u, 0u);
            y = wide_shl(mc, 52u);
            e = ec - 52;
        }
    }
    var sum = vec4<u32>(0u);
    var neg = p_neg;
    if (p_neg == c_neg) {
        sum = wide_add(x, y);
    } else if (wide_less(x, y)) {
        sum = wide_sub(y, x);
        neg = c_neg;
    } else {
        sum = wide_sub(x, y);
    }
    if (all(sum == vec4<u32>(0u))) {
        return 0.0;  // exact cancellation is +0 when rounding to nearest
    }
    let sign = select(0u, 0x80000000u, neg);
    let h = i32(wide_top_bit(sum));
    let lead = h + e;  // the value lies in [2^lead, 2^(lead + 1))
    // Bits dropped below the kept significand: 24 bits for a normal result, down to
    // 2^-149 for a subnormal one.
    var drop = h - 23;
    if (lead < -126) {
        drop = -149 - e;
    }
    var m = 0u;
    if (drop <= 0) {
        m = wide_shr_word(wide_shl(sum, u32(-drop)), 0u);
    } else {
        // Far below 2^-149 (drop above 128) everything rounds to zero.
        var guard = 0u;
        var sticky = false;
        if (drop < 128) {
            m = wide_shr_word(sum, u32(drop));
        }
        if (drop <= 128) {
            guard = wide_bit(sum, u32(drop - 1));
            sticky = wide_any_below(sum, u32(drop - 1));
        }
        if (guard == 1u && (sticky || (m & 1u) == 1u)) {
            m = m + 1u;
        }
    }
    if (lead < -126) {
        // Subnormal, or rounded up to the smallest normal: the bits are m itself.
        return bitcast<f32>(sign | m);
    }
    var exp = lead;
    if (m == 0x1000000u) {
        m = m >> 1u;
        exp = exp + 1;
    }
    if (exp > 127) {
        return bitcast<f32>(sign | 0x7f800000u);
    }
    return bitcast<f32>(sign | (u32(exp + 127) << 23u) | (m & 0x7fffffu));
}
// ---- end of prelude ----

// ---- 8-bit resize helpers ----
// Logical channels of a resize texel: with two channels (grey and alpha) the
// alpha is byte 3, otherwise channel c is byte c.
fn resize_channels(p: u32, channels: u32) -> vec4<u32> {
    if (channels == 2u) {
        return vec4<u32>(texel_byte(p, 0u), texel_byte(p, 3u), 0u, 0u);
    }
    return vec4<u32>(texel_byte(p, 0u), texel_byte(p, 1u), texel_byte(p, 2u), texel_byte(p, 3u));
}

// Colour channels times alpha (the last channel), rounded: (c a + 127) / 255.
fn resize_premultiply(v: vec4<u32>, channels: u32) -> vec4<u32> {
    let a = v[channels - 1u];
    var o = v;
    for (var c = 0u; c + 1u < channels; c = c + 1u) {
        o[c] = (v[c] * a + 127u) / 255u;
    }
    return o;
}

// (sum + 2^21) >> 22 with a flooring shift, clipped to 0..255.
fn resize_round(sum: vec4<i32>) -> vec4<u32> {
    let r = (sum + vec4<i32>(2097152)) >> vec4<u32>(22u);
    return vec4<u32>(clamp(r, vec4<i32>(0), vec4<i32>(255)));
}

// Colour divided back by alpha: min(c 255 / a, 255); alpha 0 keeps the colour.
fn resize_unpremultiply(v: vec4<u32>, channels: u32) -> vec4<u32> {
    let a = v[channels - 1u];
    if (a == 0u) {
        return v;
    }
    var o = v;
    for (var c = 0u; c + 1u < channels; c = c + 1u) {
        o[c] = min(v[c] * 255u / a, 255u);
    }
    return o;
}

// R = channel 0; G, B = channels 1, 2 with three or more channels (else 0);
// A = the last channel with two or four channels (else 255).
fn resize_pack(v: vec4<u32>, channels: u32) -> u32 {
    var g = 0u;
    var b = 0u;
    if (channels >= 3u) {
        g = v[1];
        b = v[2];
    }
    var a = 255u;
    if (channels == 2u) {
        a = v[1];
    } else if (channels == 4u) {
        a = v[3];
    }
    return pack_texel(v[0], g, b, a);
}
