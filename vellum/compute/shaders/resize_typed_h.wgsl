// Horizontal pass of an exact "F" or "I" resize: each output sample of an image
// dst_w x height is the exact sum of its table row (split-f64 weights) over the
// source row, computed in software binary64 or 128-bit integers so that it is
// the CPU's word. `premultiply` holds the control code: 2 the constant word in
// `channels`, 3 the word at the first tap (Box enlargement), 4 the f32 average
// of two taps (2:1 Box), 6 and 9 the exact "F" sum rounded once, 12 ordered
// binary64 ("F", products of the whole groups of 16 taps rounded on their own,
// as the CPU's horizontal sum does), 11 the "I" sum, 10 the "I;16" sum and
// store. The host runs these passes only for an image whose every output word
// it has proven.
//!use lib/binary64.wgsl
//!use lib/resize_pass.wgsl
//!use lib/typed_resize.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    typed_pass(gid, true);
}
