// Filter5x5: a 5 x 5 convolution in the CPU's exact order. Words: the 25 weights
// already divided by the scale (f32 bits; k00..k04 apply to row y + 2, ...,
// k40..k44 to row y - 2, each row from column x - 2 to x + 2), the offset (i32),
// a word that is always 0, then the output size. A row's value starts with the
// product of column x - 1 and fuses in columns x - 2, x, x + 1 and x + 2; the
// rows are added to offset + 0.5 from row y + 2 down, each addition a fused one
// so that no compiler can regroup it. Pixels on the two-pixel border, and every
// pixel of an image below 5 x 5, are copied.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

fn weight(i: u32) -> f32 {
    return bitcast<f32>(word(4u + i));
}

// The sample at column x + d - 2 of row yy, channel c (c = 4: the whole word as i32).
fn sample(x: u32, yy: u32, w: u32, d: u32, c: u32) -> f32 {
    let s = input[yy * w + x + d - 2u];
    if (c == 4u) {
        return f32(bitcast<i32>(s));
    }
    return f32(texel_byte(s, c));
}

fn row_value(x: u32, yy: u32, w: u32, r: u32, c: u32) -> f32 {
    let k = 5u * r;
    var v = sample(x, yy, w, 1u, c) * weight(k + 1u);
    v = fma_exact(sample(x, yy, w, 0u, c), weight(k), v);
    v = fma_exact(sample(x, yy, w, 2u, c), weight(k + 2u), v);
    v = fma_exact(sample(x, yy, w, 3u, c), weight(k + 3u), v);
    return fma_exact(sample(x, yy, w, 4u, c), weight(k + 4u), v);
}

fn window_sum(x: u32, y: u32, w: u32, bias: f32, c: u32) -> f32 {
    var ss = bias;
    for (var r = 0u; r < 5u; r = r + 1u) {
        ss = fma_exact(row_value(x, y + 2u - r, w, r, c), 1.0, ss);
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
    if (w < 5u || h < 5u || x < 2u || y < 2u || x + 2u >= w || y + 2u >= h) {
        output[idx] = p;
        return;
    }
    let bias = f32(bitcast<i32>(word(29u))) + 0.5;
    if (m == 7u) {
        // "I": one signed 32-bit sample per word, saturated to the i32 range.
        let ss = window_sum(x, y, w, bias, 4u);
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
    var channels = 1u;
    if (m >= 2u) {
        channels = 3u;
    }
    for (var c = 0u; c < 4u; c = c + 1u) {
        if (c >= channels && !(c == 3u && (m == 1u || m == 3u || m == 4u))) {
            continue;
        }
        bytes[c] = clip_byte(window_sum(x, y, w, bias, c));
    }
    output[idx] = pack_texel(bytes[0], bytes[1], bytes[2], bytes[3]);
}
