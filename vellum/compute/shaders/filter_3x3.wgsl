// Filter3x3: a 3 x 3 convolution in the CPU's exact order. Words: the nine
// weights already divided by the scale (f32 bits; k0..k2 apply to row y + 1,
// k3..k5 to row y, k6..k8 to row y - 1), the offset (i32), a word that is always
// 0, then the output size. A row's value is its centre product with the left
// and then the right tap fused in; the rows are added to offset + 0.5 bottom row
// first. Pixels on the one-pixel border, and every pixel of an image below
// 3 x 3, are copied.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

fn weight(i: u32) -> f32 {
    return bitcast<f32>(word(4u + i));
}

// Weight row r (0 = row y + 1) over the columns x - 1, x, x + 1 of one channel.
fn row_bytes(x: u32, yy: u32, w: u32, r: u32, c: u32) -> f32 {
    let base = yy * w + x;
    let left = f32(texel_byte(input[base - 1u], c));
    let centre = f32(texel_byte(input[base], c));
    let right = f32(texel_byte(input[base + 1u], c));
    var v = centre * weight(3u * r + 1u);
    v = fma_exact(left, weight(3u * r), v);
    return fma_exact(right, weight(3u * r + 2u), v);
}

fn row_ints(x: u32, yy: u32, w: u32, r: u32) -> f32 {
    let base = yy * w + x;
    let left = f32(bitcast<i32>(input[base - 1u]));
    let centre = f32(bitcast<i32>(input[base]));
    let right = f32(bitcast<i32>(input[base + 1u]));
    var v = centre * weight(3u * r + 1u);
    v = fma_exact(left, weight(3u * r), v);
    return fma_exact(right, weight(3u * r + 2u), v);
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
    if (w < 3u || h < 3u || x == 0u || y == 0u || x == w - 1u || y == h - 1u) {
        output[idx] = p;
        return;
    }
    let bias = f32(bitcast<i32>(word(13u))) + 0.5;
    if (m == 7u) {
        // "I": one signed 32-bit sample per word, saturated to the i32 range.
        let ss = ((bias + row_ints(x, y + 1u, w, 0u)) + row_ints(x, y, w, 1u)) + row_ints(x, y - 1u, w, 2u);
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
        let ss = ((bias + row_bytes(x, y + 1u, w, 0u, c)) + row_bytes(x, y, w, 1u, c)) + row_bytes(x, y - 1u, w, 2u, c);
        bytes[c] = clip_byte(ss);
    }
    output[idx] = pack_texel(bytes[0], bytes[1], bytes[2], bytes[3]);
}
