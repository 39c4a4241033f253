// Offset: the image rolled by (dx, dy) with wrap-around. Words: dx and dy as i32
// bit patterns, then the output size. The magnitudes are reduced modulo the
// sides after the sign test, so every value, -2^31 included, is handled without
// overflow.
//!use lib/word_params.wgsl

// |d| of an i32 bit pattern, as u32 (2^31 for -2^31).
fn magnitude(d: u32) -> u32 {
    if ((d & 0x80000000u) != 0u) {
        return ~d + 1u;
    }
    return d;
}

// The source index of output index i on an axis of n for the offset bits d.
fn source_index(i: u32, n: u32, d: u32) -> u32 {
    let k = magnitude(d) % n;
    if ((d & 0x80000000u) != 0u) {
        return (i + k) % n;
    }
    return (i + n - k) % n;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let dx = word(4u);
    let dy = word(5u);
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    let s = input[source_index(y, h, dy) * w + source_index(x, w, dx)];
    output[y * w + x] = moved_texel(s, m);
}
