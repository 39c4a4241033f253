// Transpose: flips, quarter turns and the two diagonal reflections. Words: the
// method (0 flip left-right, 1 flip top-bottom, 2 quarter turn counter-clockwise,
// 3 half turn, 4 quarter turn clockwise, 5 transpose, 6 transverse), then the
// output size. I and F samples move as whole words.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let iw = word(0u);
    let ih = word(1u);
    let m = word(2u);
    let method = word(4u);
    let ow = word(5u);
    let oh = word(6u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh) {
        return;
    }
    var sx = x;
    var sy = y;
    switch method {
        case 0u: { sx = iw - 1u - x; }
        case 1u: { sy = ih - 1u - y; }
        case 2u: { sx = iw - 1u - y; sy = x; }
        case 3u: { sx = iw - 1u - x; sy = ih - 1u - y; }
        case 4u: { sx = y; sy = ih - 1u - x; }
        case 5u: { sx = y; sy = x; }
        case 6u: { sx = iw - 1u - y; sy = ih - 1u - x; }
        default: {}
    }
    let s = input[sy * iw + sx];
    var g = 0u;
    var b = 0u;
    if (m >= 2u) {
        g = texel_byte(s, 1u);
        b = texel_byte(s, 2u);
    }
    var a = 255u;
    if (m == 1u || m == 3u || m == 4u || m == 5u || m == 6u || m == 7u || m == 8u) {
        a = texel_byte(s, 3u);
    }
    output[y * ow + x] = pack_texel(texel_byte(s, 0u), g, b, a);
}
