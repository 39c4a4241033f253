// Expand: a border of b pixels in the fill colour around the image. Words: b, the
// fill colour, then the output size. The fill goes through the same channel rule
// as the copied pixels (an "L" fill has G = B = 0 and byte 3 = 255).

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

fn channel_rule(s: u32, m: u32) -> u32 {
    var g = 0u;
    var b = 0u;
    if (m >= 2u) {
        g = texel_byte(s, 1u);
        b = texel_byte(s, 2u);
    }
    var a = 255u;
    if (m == 1u || m == 3u || m == 4u || m == 5u || m == 8u) {
        a = texel_byte(s, 3u);
    }
    return pack_texel(texel_byte(s, 0u), g, b, a);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let iw = word(0u);
    let ih = word(1u);
    let m = word(2u);
    let border = word(4u);
    let fill = word(5u);
    let ow = word(6u);
    let oh = word(7u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh || border > (0xffffffffu - iw) / 2u || border > (0xffffffffu - ih) / 2u) {
        return;
    }
    var s = fill;
    if (x >= border && y >= border && x - border < iw && y - border < ih) {
        s = input[(y - border) * iw + (x - border)];
    }
    output[y * ow + x] = channel_rule(s, m);
}
