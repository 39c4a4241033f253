// Filter3x3: a 3 x 3 convolution in the CPU's exact order. Words: the nine
// weights already divided by the scale (f32 bits; k0..k2 apply to row y + 1,
// k3..k5 to row y, k6..k8 to row y - 1), the offset (i32), a word that is always
// 0, then the output size. A row's value is its centre product with the left
// and then the right tap fused in; the rows are added to offset + 0.5 bottom row
// first. Pixels on the one-pixel border, and every pixel of an image below
// 3 x 3, are copied. "I" images (one signed 32-bit sample per word) take the
// same sums, saturated to the i32 range.
//
// The loops run to a bound read from the parameter block (the header's pad word
// is 0), so the exact fma is compiled once rather than once per tap.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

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

// offset + 0.5 plus the three row values, for channel c at (x, y).
fn window_sum(x: u32, y: u32, w: u32, c: u32, bias: f32, three: u32) -> f32 {
    var ss = bias;
    for (var r = 0u; r < three; r = r + 1u) {
        let base = (y + 1u - r) * w + x;
        var v = 0.0;
        // Centre first (a plain product), then the left and the right tap fused in.
        for (var t = 0u; t < three; t = t + 1u) {
            let col = select(select(2u, 0u, t == 1u), 1u, t == 0u);
            let p = sample(base + col - 1u, c);
            v = fma_exact(p, weight(3u * r + col), select(v, 0.0, t == 0u));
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

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let three = 3u + word(3u);
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    let idx = y * w + x;
    let p = input[idx];
    if (w < 3u || h < 3u || x == 0u || y == 0u || x == w - 1u || y == h - 1u) {
        output[idx] = p;
        return;
    }
    let bias = f32(bitcast<i32>(word(13u))) + 0.5;
    if (m == 7u) {
        let ss = window_sum(x, y, w, 4u, bias, three);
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
    for (var c = 0u; c < three + 1u; c = c + 1u) {
        if (c >= colours && !(c == 3u && alpha)) {
            continue;
        }
        bytes[c] = clip_byte(window_sum(x, y, w, c, bias, three));
    }
    output[idx] = pack_texel(bytes[0], bytes[1], bytes[2], bytes[3]);
}
