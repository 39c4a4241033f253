// One horizontal box pass: one invocation per row (dispatched as a row of
// invocations), the window of radius r slid along it with indices clamped to the
// row. Words: the horizontal triple (r, the window weight ww and the edge weight
// fw, 2^24 = 1), the vertical triple, then the output size; this pass reads the
// first triple. r = 0 with fw = 0 copies. The first byte is always blurred, G and
// B for modes with three colour bands, the fourth byte for modes with alpha.
//!use lib/word_params.wgsl
//!use lib/blur_merge.wgsl
//!use lib/box_pass.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    box_pass(gid, 4u, true);
}
