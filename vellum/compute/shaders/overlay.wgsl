// Overlay: floor(a * b / 127) for a below 128, else 255 - floor((255 - a) * (255 - b) / 127).
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    if (a < 128u) {
        return min(a * b / 127u, 255u);
    }
    return 255u - min((255u - a) * (255u - b) / 127u, 255u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
