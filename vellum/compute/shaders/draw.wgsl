// Drawing: the host's drawing code draws the op on its canvas, which arrives as
// RGBA texels at binding 3; the output is that canvas. The input image is not
// read.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> drawn: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    output[idx] = drawn[idx];
}
