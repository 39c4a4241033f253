// HardLight: overlay with the test on the second sample.
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    if (b < 128u) {
        return min(a * b / 127u, 255u);
    }
    return 255u - min((255u - b) * (255u - a) / 127u, 255u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
