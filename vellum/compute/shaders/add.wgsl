// Add: clip(offset + (a + b) / scale), read from the 511-entry table the host
// builds with the CPU's own rule (entry a + b), stored after the second image's texels.
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    return other[params.width * params.height + a + b] & 0xffu;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
