// The rank filters' common body (max, min, median and rank differ only in the
// index they pick): the window selection and the per-pixel pass, on the words of
// lib/word_params.wgsl (the size at word 4).

// The value at index `rank` of the ascending window of channel c: the window's
// bytes are counted by value and the counts walked up to the rank, which gives
// the element a sort would put there. Positions outside the image are clamped.
fn select_byte(x: u32, y: u32, w: u32, h: u32, half: u32, rank: u32, c: u32) -> u32 {
    var counts: array<u32, 256>;
    for (var dy = 0u; dy <= 2u * half; dy = dy + 1u) {
        let yy = u32(clamp(i32(y) + i32(dy) - i32(half), 0, i32(h) - 1));
        for (var dx = 0u; dx <= 2u * half; dx = dx + 1u) {
            let xx = u32(clamp(i32(x) + i32(dx) - i32(half), 0, i32(w) - 1));
            let v = texel_byte(input[yy * w + xx], c);
            counts[v] = counts[v] + 1u;
        }
    }
    var seen = 0u;
    for (var v = 0u; v < 256u; v = v + 1u) {
        seen = seen + counts[v];
        if (seen > rank) {
            return v;
        }
    }
    return 255u;
}

// One output pixel of a rank filter; the shader's window_rank(size) gives the
// index to pick in the ascending window.
fn rank_filter_pixel(gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let x = gid.x;
    let y = gid.y;
    if (x >= w || y >= h) {
        return;
    }
    let idx = y * w + x;
    let p = input[idx];
    let size = min(word(4u), 15u);
    if (size == 0u || size % 2u == 0u) {
        output[idx] = p;
        return;
    }
    let rank = window_rank(size);
    let half = size / 2u;
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (m >= 2u) {
        g = select_byte(x, y, w, h, half, rank, 1u);
        b = select_byte(x, y, w, h, half, rank, 2u);
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = select_byte(x, y, w, h, half, rank, 3u);
    }
    output[idx] = pack_texel(select_byte(x, y, w, h, half, rank, 0u), g, b, a);
}
