// Sharpness: a blend of each pixel with its smoothed value. Words: k = factor x
// 1000 (an integer), then the output size. The smoothing is the CPU's single
// precision one (neighbours weighted by the nearest f32 to 1/13, the centre by
// that to 5/13, rows added from y + 1 up with 0.5 after the first), every
// product and sum rounded by itself; the blend (s (1000 - k) + p k) / 1000 in
// integers, which the admission proves equal to the CPU's double blend. Border
// pixels and images below 3 x 3 blend the pixel with itself. The first three
// bytes are computed, the fourth is kept for alpha, computed for CMYK's K and
// 255 otherwise.
//!use lib/word_params.wgsl

fn tap(x: u32, y: u32, w: u32, c: u32) -> f32 {
    return f32(texel_byte(input[y * w + x], c));
}

// The CPU's single-precision smoothing, each product rounded by itself (an
// exact fma with a zero addend) and the sums plain additions of those, in its
// order: rows y + 1, then 0.5, then y, then y - 1. The loops run to a bound read
// from the parameter block (the header's pad word is 0), so the exact fma is
// compiled once.
fn smoothed(x: u32, y: u32, w: u32, c: u32, three: u32) -> u32 {
    let k1 = bitcast<f32>(0x3d9d89d9u);
    let k5 = bitcast<f32>(0x3ec4ec4fu);
    var a = 0.0;
    for (var j = 0u; j < three; j = j + 1u) {
        let row = y + 1u - j;
        var rs = 0.0;
        for (var t = 0u; t < three; t = t + 1u) {
            var k = k1;
            if (j == 1u && t == 1u) {
                k = k5;
            }
            let pr = fma_exact(tap(x + t - 1u, row, w, c), k, 0.0);
            rs = select(rs + pr, pr, t == 0u);
        }
        if (j == 0u) {
            a = rs + 0.5;
        } else {
            a = a + rs;
        }
    }
    if (!(a > 0.0)) {
        return 0u;
    }
    if (a >= 255.0) {
        return 255u;
    }
    return u32(a);
}

fn blend(s: u32, p: u32, k: i32) -> u32 {
    let v = (i32(s) * (1000 - k) + i32(p) * k) / 1000;
    return u32(clamp(v, 0, 255));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    let idx = y * w + x;
    let p = input[idx];
    let k = i32(word(4u));
    if (k == 1000) {
        output[idx] = p;
        return;
    }
    let inside = w >= 3u && h >= 3u && x > 0u && y > 0u && x + 1u < w && y + 1u < h;
    var bytes = array<u32, 4>(0u, 0u, 0u, 255u);
    let three = 3u + word(3u);
    var channels = three;
    if (m == 4u) {
        channels = three + 1u;
    }
    for (var c = 0u; c < channels; c = c + 1u) {
        let q = texel_byte(p, c);
        var s = q;
        if (inside) {
            s = smoothed(x, y, w, c, three);
        }
        bytes[c] = blend(s, q, k);
    }
    if (mode_has_alpha(m)) {
        bytes[3] = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(bytes[0], bytes[1], bytes[2], bytes[3]);
}
