// Expand: a border of b pixels in the fill colour around the image. Words: b, the
// fill colour, then the output size. The fill goes through the same channel rule
// as the copied pixels (an "L" fill has G = B = 0 and byte 3 = 255).
//!use lib/word_params.wgsl
//!use lib/geometry_copy.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let iw = word(0u);
    let ih = word(1u);
    let m = word(2u);
    let border = word(4u);
    let fill = word(5u);
    let ow = word(6u);
    let oh = word(7u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh || border > (0xffffffffu - iw) / 2u || border > (0xffffffffu - ih) / 2u) {
        return;
    }
    var s = fill;
    if (x >= border && y >= border && x - border < iw && y - border < ih) {
        s = input[(y - border) * iw + (x - border)];
    }
    output[y * ow + x] = copied_texel(s, m, m == 1u || m == 3u || m == 4u || m == 5u || m == 8u);
}
