// SoftLight: floor((255 - a) * a * b / 65536) + floor(a * screen(a, b) / 255), with
// screen(a, b) = 255 - floor((255 - a) * (255 - b) / 255).
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    let screen = 255u - (255u - a) * (255u - b) / 255u;
    return ((255u - a) * a * b / 65536u + a * screen / 255u) & 0xffu;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
