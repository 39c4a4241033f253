// MinFilter: each byte channel the smallest of its size x size window (size odd,
// at most 15; size 0 or even copies). Words: the size, then the output size.
// The second and third bytes are filtered for modes with three colour bands, the
// fourth for modes with alpha (else 255).
// An "F" image's samples are ranked whole, as the CPU orders the values.
//!use lib/word_params.wgsl
//!use lib/rank_window.wgsl

fn window_rank(size: u32) -> u32 {
    return 0u * size;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    rank_filter_pixel(gid);
}
