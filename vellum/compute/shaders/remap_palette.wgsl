// RemapPalette: palette indices renumbered through a 256-entry table (old index ->
// new index, in the low byte of each word). The first byte is mapped, and G and B
// where the mode has them (one-band modes write 0 there); alpha is kept where the
// mode has it and is 255 otherwise.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> table: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let r = table[texel_byte(p, 0u)] & 0xffu;
    var g = 0u;
    var b = 0u;
    if (mode_has_gb(m)) {
        g = table[texel_byte(p, 1u)] & 0xffu;
        b = table[texel_byte(p, 2u)] & 0xffu;
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
