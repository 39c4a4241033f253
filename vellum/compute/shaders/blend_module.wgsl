// BlendModule: (1 - alpha) a + alpha b per sample, read from the 65,536-entry table
// the host fills with the CPU's own rule (entry a * 256 + b, four bytes a word),
// stored after the second image's texels bound at 3. Both images have the same
// layout and size; all four texel bytes blend, as the CPU blends every band.
//!use lib/image_params.wgsl
//!use lib/chops_pair.wgsl

fn combine(a: u32, b: u32) -> u32 {
    let i = a * 256u + b;
    return texel_byte(other[params.width * params.height + i / 4u], i % 4u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    chops_pixel(gid);
}
