// Transpose: flips, quarter turns and the two diagonal reflections. Words: the
// method (0 flip left-right, 1 flip top-bottom, 2 quarter turn counter-clockwise,
// 3 half turn, 4 quarter turn clockwise, 5 transpose, 6 transverse), then the
// output size. I and F samples move as whole words.
//!use lib/word_params.wgsl
//!use lib/geometry_copy.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let iw = word(0u);
    let ih = word(1u);
    let m = word(2u);
    let method = word(4u);
    let ow = word(5u);
    let oh = word(6u);
    let x = gid.x;
    let y = gid.y;
    if (x >= ow || y >= oh) {
        return;
    }
    var sx = x;
    var sy = y;
    switch method {
        case 0u: { sx = iw - 1u - x; }
        case 1u: { sy = ih - 1u - y; }
        case 2u: { sx = iw - 1u - y; sy = x; }
        case 3u: { sx = iw - 1u - x; sy = ih - 1u - y; }
        case 4u: { sx = y; sy = ih - 1u - x; }
        case 5u: { sx = y; sy = x; }
        case 6u: { sx = iw - 1u - y; sy = ih - 1u - x; }
        default: {}
    }
    let s = input[sy * iw + sx];
    output[y * ow + x] = copied_texel(s, m, m == 1u || m == 3u || m == 4u || m == 5u || m == 6u || m == 7u || m == 8u);
}
