// Filter5x5: a 5 x 5 convolution in the CPU's exact order. Words: the 25 weights
// already divided by the scale (f32 bits; k00..k04 apply to row y + 2, ...,
// k40..k44 to row y - 2, each row from column x - 2 to x + 2), the offset (i32),
// a word that is always 0, then the output size. A row's value starts with the
// product of column x - 1 and fuses in columns x - 2, x, x + 1 and x + 2; the
// rows are added to offset + 0.5 from row y + 2 down. Pixels on the two-pixel
// border, and every pixel of an image below 5 x 5, are copied. "I" images take
// the same sums, saturated to the i32 range.
//!use lib/word_params.wgsl
//!use lib/square_filter.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    filter_pixel(gid, 5u);
}
