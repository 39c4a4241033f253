// Crop: output pixel (x, y) is input pixel (left + x, top + y); a pixel outside
// the input is the zero word. Words: left, top, crop width, crop height, then the
// output size. I and F samples move as whole words.
//!use lib/word_params.wgsl
//!use lib/geometry_copy.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let iw = word(0u);
    let ih = word(1u);
    let m = word(2u);
    let left = word(4u);
    let top = word(5u);
    let ow = word(8u);
    let oh = word(9u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh) {
        return;
    }
    // Compared as differences, so left + x never wraps.
    if (left > iw || top > ih || x >= iw - left || y >= ih - top) {
        output[y * ow + x] = 0u;
        return;
    }
    let s = input[(top + y) * iw + left + x];
    output[y * ow + x] = copied_texel(s, m, mode_keeps_fourth(m));
}
