// The reflections' common body (flip, mirror), on the words of
// lib/word_params.wgsl: output row y is input row h - 1 - y when `rows` is set,
// else output column x is input column w - 1 - x.
fn reflected_pixel(gid: vec3<u32>, rows: bool) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    var s = 0u;
    if (rows) {
        s = input[(h - 1u - y) * w + x];
    } else {
        s = input[y * w + (w - 1u - x)];
    }
    output[y * w + x] = moved_texel(s, m);
}
