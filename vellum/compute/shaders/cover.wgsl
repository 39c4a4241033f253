// The registry's shader of `Cover`. Batches never dispatch it: the routing turns
// every `Cover` it admits into resampling passes (resize_convolution_h/v,
// resize_nearest, reduce), and the host runs the rest. The body samples the
// nearest source pixel, so that the variant compiles and does something sensible.
//!use lib/nearest_sample.wgsl

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    dst_w: u32,
    dst_h: u32,
    nw: u32,
    nh: u32,
    crop_x: u32,
    crop_y: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    nearest_pixel(gid);
}
