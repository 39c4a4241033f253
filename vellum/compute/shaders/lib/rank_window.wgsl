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

// The word at index `rank` of the ascending window of "F" samples, ordered as
// the CPU orders them: by key, and among equal keys (-0 and +0, NaNs of any
// payload) by the place of the distinct position in the window, row by row,
// each position counted as often as the clamped window repeats it. The key
// found bit by bit is the smallest whose running count passes the rank; the
// tied positions are then walked in window order.
fn select_float(x: u32, y: u32, w: u32, h: u32, half: u32, rank: u32) -> u32 {
    let ys = axis_span(y, half, h);
    let xs = axis_span(x, half, w);
    var keys: array<u32, 225>;
    var words: array<u32, 225>;
    var counts: array<u32, 225>;
    var n = 0u;
    for (var yy = ys.lo; yy <= ys.hi; yy = yy + 1u) {
        for (var xx = xs.lo; xx <= xs.hi; xx = xx + 1u) {
            let word = input[yy * w + xx];
            words[n] = word;
            keys[n] = float_key(word);
            counts[n] = axis_count(ys, yy) * axis_count(xs, xx);
            n = n + 1u;
        }
    }
    var key = 0u;
    for (var bit = 31; bit >= 0; bit = bit - 1) {
        let below = key | ((1u << u32(bit)) - 1u);
        var seen = 0u;
        for (var i = 0u; i < n; i = i + 1u) {
            if (keys[i] <= below) {
                seen = seen + counts[i];
            }
        }
        if (seen <= rank) {
            key = key | (1u << u32(bit));
        }
    }
    var seen = 0u;
    for (var i = 0u; i < n; i = i + 1u) {
        if (keys[i] < key) {
            seen = seen + counts[i];
        }
    }
    for (var i = 0u; i < n; i = i + 1u) {
        if (keys[i] == key) {
            seen = seen + counts[i];
            if (seen > rank) {
                return words[i];
            }
        }
    }
    return words[n - 1u];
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
