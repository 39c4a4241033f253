// Filter3x3: a 3 x 3 convolution in the CPU's exact order. Words: the nine
// weights already divided by the scale (f32 bits; k0..k2 apply to row y + 1,
// k3..k5 to row y, k6..k8 to row y - 1), the offset (i32), a word that is always
// 0, then the output size. A row's value is its centre product with the left
// and then the right tap fused in; the rows are added to offset + 0.5 bottom row
// first. Pixels on the one-pixel border, and every pixel of an image below
// 3 x 3, are copied. "I" images (one signed 32-bit sample per word) take the
// same sums, saturated to the i32 range.
//!use lib/word_params.wgsl
//!use lib/square_filter.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    filter_pixel(gid, 3u);
}
