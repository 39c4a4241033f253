// Eval: a per-band byte table. Entry v of the table packs the images of v for the
// bands that use byte 0, 1, 2 and 3 of a texel; the host fills the bytes of the
// bands the mode stores. G and B are mapped where the mode has them and left as
// they are otherwise; the fourth byte is mapped as alpha or K and is 255 where the
// mode stores no fourth band.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> table: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let r = texel_byte(table[texel_byte(p, 0u)], 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = texel_byte(table[g], 1u);
        b = texel_byte(table[b], 2u);
    }
    var a = 255u;
    if (mode_has_alpha(m) || m == 4u) {
        a = texel_byte(table[texel_byte(p, 3u)], 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
