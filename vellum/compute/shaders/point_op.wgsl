// Last pass of a histogram op: every pixel through the table the previous pass
// wrote. Byte k of entry v is band k's new value for v; G and B are mapped where
// the mode has them, and the fourth byte is 255 (both tables carry 255 there).

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> lut: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let r = texel_byte(lut[texel_byte(p, 0u)], 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = texel_byte(lut[g], 1u);
        b = texel_byte(lut[b], 2u);
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(lut[texel_byte(p, 3u)], 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
