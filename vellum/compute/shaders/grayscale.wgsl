// Grayscale: the luma y = (19595 r + 38470 g + 7471 b + 32768) >> 16 goes into the
// first byte, and into G and B where the mode has them; alpha is kept where the
// mode has it and is 255 otherwise. The result is read back as an L image. A grey
// image's grey is its first byte alone: the copy, resize and filter shaders leave
// G and B of grey texels 0, so the luma formula would darken them.
//!use lib/image_params.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    var y = texel_byte(p, 0u);
    if (mode_has_gb(m)) {
        y = min((19595u * y + 38470u * texel_byte(p, 1u) + 7471u * texel_byte(p, 2u) + 32768u) >> 16u, 255u);
    }
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = y;
        b = y;
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(y, g, b, a);
}
