// Spread: every output pixel is the whole input texel the host's map names
// (binding 3: one source index per output pixel, row-major, drawn on the host
// from the process generator so the stream is the CPU's own). An index past
// the image reads the last pixel; the host never writes one.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> mapping: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let last = params.width * params.height - 1u;
    output[idx] = input[min(mapping[idx], last)];
}
