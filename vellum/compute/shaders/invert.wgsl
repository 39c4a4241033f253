// Invert: every present band v becomes 255 - v (alpha included); G and B are
// left as they are for one-band modes, and a layout without alpha gets 255.
//!use lib/image_params.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let r = 255u - texel_byte(p, 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = 255u - g;
        b = 255u - b;
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = 255u - texel_byte(p, 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
