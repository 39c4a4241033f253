// CropBorder: b pixels cut from every side. Words: b, then the output size.
// Nothing is written when the border is more than half a side.
//!use lib/word_params.wgsl
//!use lib/geometry_copy.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let iw = word(0u);
    let ih = word(1u);
    let m = word(2u);
    let border = word(4u);
    let ow = word(5u);
    let oh = word(6u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh || border > iw / 2u || border > ih / 2u) {
        return;
    }
    let s = input[(border + y) * iw + border + x];
    output[y * ow + x] = copied_texel(s, m, mode_keeps_fourth(m));
}
