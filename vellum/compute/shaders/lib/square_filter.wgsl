// The square convolutions' common body (3 x 3 and 5 x 5 differ only in their
// size), on the words of lib/word_params.wgsl: the window sums in the CPU's exact
// order and the per-pixel pass. The loops run to bounds read from the parameter block (the
// header's pad word is 0), so the exact fma is compiled once rather than once per
// tap.

fn weight(i: u32) -> f32 {
    return bitcast<f32>(word(4u + i));
}

// Sample of channel c (c = 4: the whole word as i32).
fn sample(index: u32, c: u32) -> f32 {
    let s = input[index];
    if (c == 4u) {
        return f32(bitcast<i32>(s));
    }
    return f32(texel_byte(s, c));
}

// offset + 0.5 plus the n row values of an n x n window (half = n / 2), for
// channel c at (x, y).
fn window_sum(x: u32, y: u32, w: u32, c: u32, bias: f32, n: u32, half: u32) -> f32 {
    var ss = bias;
    for (var r = 0u; r < n; r = r + 1u) {
        let base = (y + half - r) * w + x;
        var v = 0.0;
        // Column index 1 first (a plain product), then 0, 2, 3, ... fused in.
        for (var t = 0u; t < n; t = t + 1u) {
            let col = select(select(t, 0u, t == 1u), 1u, t == 0u);
            let p = sample(base + col - half, c);
            v = fma_exact(p, weight(n * r + col), select(v, 0.0, t == 0u));
        }
        ss = ss + v;
    }
    return ss;
}

fn clip_byte(ss: f32) -> u32 {
    if (!(ss > 0.0)) {
        return 0u;
    }
    if (ss >= 255.0) {
        return 255u;
    }
    return u32(ss);
}

// One output pixel of an n x n convolution, n = size + the pad word (0).
fn filter_pixel(gid: vec3<u32>, size: u32) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let n = size + word(3u);
    let half = n / 2u;
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    let idx = y * w + x;
    let p = input[idx];
    if (w < n || h < n || x < half || y < half || x + half >= w || y + half >= h) {
        output[idx] = p;
        return;
    }
    let bias = f32(bitcast<i32>(word(4u + size * size))) + 0.5;
    if (m == 7u) {
        let ss = window_sum(x, y, w, 4u, bias, n, half);
        var v = 0u;
        if (ss >= 2147483648.0) {
            v = 0x7fffffffu;
        } else if (ss > 0.0) {
            v = u32(i32(ss));
        }
        output[idx] = v;
        return;
    }
    var bytes = array<u32, 4>(texel_byte(p, 0u), texel_byte(p, 1u), texel_byte(p, 2u), 255u);
    let colours = select(1u, 3u, m >= 2u);
    let alpha = m == 1u || m == 3u || m == 4u;
    for (var c = 0u; c < 4u + word(3u); c = c + 1u) {
        if (c >= colours && !(c == 3u && alpha)) {
            continue;
        }
        bytes[c] = clip_byte(window_sum(x, y, w, c, bias, n, half));
    }
    output[idx] = pack_texel(bytes[0], bytes[1], bytes[2], bytes[3]);
}
