// Flip: output row y is input row h - 1 - y. Words: the output size.
//!use lib/word_params.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    let s = input[(h - 1u - y) * w + x];
    var a = 255u;
    if (mode_keeps_fourth(m)) {
        a = texel_byte(s, 3u);
    }
    output[y * w + x] = (s & 0x00ffffffu) | (a << 24u);
}
