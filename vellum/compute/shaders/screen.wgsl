// Screen: 255 - floor((255 - a) * (255 - b) / 255).
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    let x = (255u - a) * (255u - b);
    return 255u - ((x + 1u + (x >> 8u)) >> 8u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
