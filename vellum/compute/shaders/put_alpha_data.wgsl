// PutAlphaData: PutAlpha with the alpha of each pixel read from the alpha plane
// bound at 3 (one word a pixel, the sample in byte 0).
//!use lib/put_alpha.wgsl

@group(0) @binding(3) var<storage, read> other: array<u32>;

fn alpha_of(idx: u32) -> u32 {
    return texel_byte(other[idx], 0u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    put_alpha_pixel(gid);
}
