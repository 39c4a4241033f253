// Horizontal pass of the separable resize: each output texel of an intermediate
// image dst_w x height is the 22-bit fixed-point weighted sum of the source row's
// texels named by its table entry, rounded and clipped to a byte per channel.
// `premultiply`: bit 0 weights colour premultiplied by alpha; bit 1 (a resize
// whose vertical axis is unchanged, run as this one pass) also divides the
// result back. The host leaves out the pass of an axis whose table is the
// identity.
//!use lib/resize_pass.wgsl
//!use lib/convolution_resize.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    convolution_pass(gid, true);
}
