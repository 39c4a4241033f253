// CropBorder: b pixels cut from every side. Words: b, then the output size.
// Nothing is written when the border is more than half a side.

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
    let border = word(4u);
    let ow = word(5u);
    let oh = word(6u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh || border > iw / 2u || border > ih / 2u) {
        return;
    }
    let s = input[(border + y) * iw + border + x];
    var g = 0u;
    var b = 0u;
    if (m >= 2u) {
        g = texel_byte(s, 1u);
        b = texel_byte(s, 2u);
    }
    var a = 255u;
    if (mode_keeps_fourth(m)) {
        a = texel_byte(s, 3u);
    }
    output[y * ow + x] = pack_texel(texel_byte(s, 0u), g, b, a);
}
