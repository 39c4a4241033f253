// Vertical pass of the separable resize: reads the intermediate image dst_w x
// height and writes dst_w x dst_h, each texel the 22-bit fixed-point weighted sum
// of the column's texels named by its table entry. `premultiply`: bit 0 divides
// premultiplied colour back by alpha (a texel of alpha 0 keeps its bytes); bit 1
// (a resize whose horizontal axis is unchanged, run as this one pass)
// premultiplies the source first. The host leaves out the pass of an axis whose
// table is the identity.
//!use lib/resize_pass.wgsl
//!use lib/convolution_resize.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    convolution_pass(gid, false);
}
