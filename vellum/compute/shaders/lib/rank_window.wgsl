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

// "F" samples (mode code 8: one single-precision word a pixel) are ranked as the
// CPU ranks them, on their bits alone, so no device float arithmetic is
// involved: the key of a word orders the values as unsigned integers, -0 and +0
// share a key, and every NaN takes the largest key, after every number.
fn float_key(bits: u32) -> u32 {
    if ((bits & 0x7fffffffu) > 0x7f800000u) {
        return 0xffffffffu;
    }
    if (bits == 0x80000000u) {
        return 0x80000000u;
    }
    if ((bits & 0x80000000u) != 0u) {
        return ~bits;
    }
    return bits | 0x80000000u;
}

// The clamped window along one axis of n samples around v: its first and last
// distinct positions and how often each is counted (the edge sample stands for
// the positions past the edge).
struct AxisSpan {
    lo: u32,
    hi: u32,
    lo_count: u32,
    hi_count: u32,
}

fn axis_span(v: u32, half: u32, n: u32) -> AxisSpan {
    let a = i32(v) - i32(half);
    let b = i32(v) + i32(half);
    let last = i32(n) - 1;
    return AxisSpan(u32(max(a, 0)), u32(min(b, last)), 1u + u32(max(0, -a)), 1u + u32(max(0, b - last)));
}

fn axis_count(s: AxisSpan, p: u32) -> u32 {
    if (s.lo == s.hi) {
        return s.lo_count + s.hi_count - 1u;
    }
    if (p == s.lo) {
        return s.lo_count;
    }
    if (p == s.hi) {
        return s.hi_count;
    }
    return 1u;
}

// How many of the window's samples have a key of at most `limit`, each
// position counted as often as the clamped window repeats it.
fn count_keys_at_most(ys: AxisSpan, xs: AxisSpan, w: u32, limit: u32) -> u32 {
    var seen = 0u;
    for (var yy = ys.lo; yy <= ys.hi; yy = yy + 1u) {
        for (var xx = xs.lo; xx <= xs.hi; xx = xx + 1u) {
            if (float_key(input[yy * w + xx]) <= limit) {
                seen = seen + axis_count(ys, yy) * axis_count(xs, xx);
            }
        }
    }
    return seen;
}

// The word at index `rank` of the ascending window of "F" samples, ordered as
// the CPU orders them: by key, and among equal keys (-0 and +0, NaNs of any
// payload) by the place of the distinct position in the window, row by row,
// each position counted as often as the clamped window repeats it. The key
// found bit by bit is the smallest whose running count passes the rank; the
// tied positions are then walked in window order. The window is read again on
// each pass rather than copied into local arrays: with three such arrays a
// software driver spent about 15 s of the first dispatch (on a 2 GHz core)
// compiling this function, against a 30-s readback deadline.
fn select_float(x: u32, y: u32, w: u32, h: u32, half: u32, rank: u32) -> u32 {
    let ys = axis_span(y, half, h);
    let xs = axis_span(x, half, w);
    var key = 0u;
    for (var bit = 31; bit >= 0; bit = bit - 1) {
        if (count_keys_at_most(ys, xs, w, key | ((1u << u32(bit)) - 1u)) <= rank) {
            key = key | (1u << u32(bit));
        }
    }
    var seen = 0u;
    if (key != 0u) {
        seen = count_keys_at_most(ys, xs, w, key - 1u);
    }
    for (var yy = ys.lo; yy <= ys.hi; yy = yy + 1u) {
        for (var xx = xs.lo; xx <= xs.hi; xx = xx + 1u) {
            let word = input[yy * w + xx];
            if (float_key(word) == key) {
                seen = seen + axis_count(ys, yy) * axis_count(xs, xx);
                if (seen > rank) {
                    return word;
                }
            }
        }
    }
    return input[ys.hi * w + xs.hi];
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
    if (m == 8u) {
        output[idx] = select_float(x, y, w, h, half, rank);
        return;
    }
    // One call site in a loop, not one per channel: a software driver compiles
    // each inlined copy of the window selection again (four copies cost it
    // about 10 s of the first dispatch on a 2 GHz core).
    var bytes = array<u32, 4>(texel_byte(p, 0u), texel_byte(p, 1u), texel_byte(p, 2u), 255u);
    for (var c = 0u; c < 4u; c = c + 1u) {
        if (c == 0u || (c < 3u && m >= 2u) || (c == 3u && mode_has_alpha(m))) {
            bytes[c] = select_byte(x, y, w, h, half, rank, c);
        }
    }
    output[idx] = pack_texel(bytes[0], bytes[1], bytes[2], bytes[3]);
}
