// Multiply: floor(a * b / 255), with the CPU's exact division by 255.
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    let x = a * b;
    return (x + 1u + (x >> 8u)) >> 8u;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
