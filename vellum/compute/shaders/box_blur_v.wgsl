// One vertical box pass: one invocation per column (dispatched as a row of
// invocations), the window of radius r slid down it with indices clamped to the
// column. Words as for the horizontal pass; this pass reads the second triple.
//!use lib/word_params.wgsl
//!use lib/blur_merge.wgsl
//!use lib/box_pass.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    box_pass(gid, 7u, false);
}
