// RankFilter: each byte channel the element at index min(rank, size^2 - 1) of its
// ascending size x size window (size odd, at most 15; size 0 or even copies).
// Words: the size, the rank, then the output size.
// The second and third bytes are filtered for modes with three colour bands, the
// fourth for modes with alpha (else 255).
// An "F" image's samples are ranked whole, as the CPU orders the values.
//!use lib/word_params.wgsl
//!use lib/rank_window.wgsl

fn window_rank(size: u32) -> u32 {
    return min(word(5u), size * size - 1u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    rank_filter_pixel(gid);
}
