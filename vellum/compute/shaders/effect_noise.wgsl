// Noise: the host draws the values from the process generator (so the stream is
// the CPU's own) and packs each as the texel (v, 0, 0, 255) at binding 3; the
// output is that texel. The input image is not read.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> noise: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    output[idx] = noise[idx];
}
