// The registry's shader of `Contain`. Batches never dispatch it: the routing turns
// every `Contain` it admits into resampling passes (resize_convolution_h/v,
// resize_nearest, reduce), and the host runs the rest. The body samples the
// nearest source pixel, so that the variant compiles and does something sensible.
//!use lib/sized_params.wgsl
//!use lib/nearest_sample.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    nearest_pixel(gid);
}
