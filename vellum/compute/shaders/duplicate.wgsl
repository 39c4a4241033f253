// Duplicate: output pixel (x, y) is input pixel (x, y). G and B move unchanged;
// the fourth byte is kept where the mode stores one and is 255 otherwise, so I
// and F samples move as whole words.
//!use lib/image_params.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let s = input[idx];
    output[idx] = moved_texel(s, params.mode);
}
