// PutAlpha: byte 3 of every texel becomes the given alpha and the colour bytes
// stay, except that a CMYK source (source_mode 6) first becomes RGB: with
// k = 255 - K, each of C, M, Y gives k - (((t + (t >> 8)) >> 8) of t = k x + 128,
// at least 0.
//!use lib/put_alpha.wgsl

fn alpha_of(idx: u32) -> u32 {
    return params.alpha;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    put_alpha_pixel(gid);
}
