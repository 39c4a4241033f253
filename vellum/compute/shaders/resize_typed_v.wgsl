// Vertical pass of an exact "F" or "I" resize: each output sample of an image
// dst_w x dst_h is the exact sum of its table row down the intermediate's column
// (codes as in the horizontal pass; the vertical "F" sum fuses every product, as
// the CPU's does).
//!use lib/binary64.wgsl
//!use lib/resize_pass.wgsl
//!use lib/typed_resize.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    typed_pass(gid, false);
}
