// Equalize through a given table of 256 words. The batch runs Equalize as its
// histogram passes instead; this entry is the registry's shader of the key.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> table: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let r = table[texel_byte(p, 0u)] & 0xffu;
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(params.mode)) {
        g = table[g] & 0xffu;
        b = table[b] & 0xffu;
    }
    output[idx] = pack_texel(r, g, b, texel_byte(p, 3u));
}
