// One tile of a tiled "F" resize, for rows too long for one dispatch: the ordered
// binary64 accumulation of the typed resize continued over at most 16,384 taps
// (`marker` 14) with each output sample's state kept in a buffer between tiles,
// or that state rounded once to f32 and stored (`marker` 15). Only the final tile
// rounds, so the words equal one dispatch over the whole row.
//
// Invocation (x, y) is row x (an output sample along the pass's axis) of the
// tile on line y (a position along the other axis). The coefficient words start
// with a header {direction (0 horizontal), first row, first line, rows, lines,
// first tap of the tile}, then four words a row {source start, total taps, taps
// in this tile, word index of its first split-f64 weight}. A state is six words
// at (y * rows + x) * 6: magnitude low and high, exponent, negative, first NaN
// word, flags (bit 0 a NaN was met, bit 1 a +inf product, bit 2 a -inf product).
//!use lib/binary64.wgsl

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    dst_w: u32,
    dst_h: u32,
    channels: u32,
    marker: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> coeffs: array<i32>;

fn tile_accumulate(row: u32, y: u32, rows: u32) {
    let horizontal = coeffs[0] == 0;
    let line = u32(coeffs[2]) + y;
    let tap_start = u32(coeffs[5]);
    let rec = 6u + 4u * row;
    let src_start = u32(coeffs[rec]);
    let total = u32(coeffs[rec + 1u]);
    let n = u32(coeffs[rec + 2u]);
    let wbase = u32(coeffs[rec + 3u]);
    let si = (y * rows + row) * 6u;
    var st = B64(0u, 0u, 0, 0u, B64_FINITE);
    var first_nan = 0u;
    var flags = 0u;
    if (tap_start != 0u) {
        st = B64(output[si], output[si + 1u], bitcast<i32>(output[si + 2u]), output[si + 3u], B64_FINITE);
        first_nan = output[si + 4u];
        flags = output[si + 5u];
    }
    let separate_below = select(0u, 16u * (total / 16u), horizontal);
    for (var t = 0u; t < n; t = t + 1u) {
        let coord = src_start + tap_start + t;
        var s = 0u;
        if (horizontal) {
            s = input[line * params.width + coord];
        } else {
            s = input[coord * params.width + line];
        }
        let i = wbase + 4u * t;
        let w = B64(u32(coeffs[i]), u32(coeffs[i + 1u]), coeffs[i + 2u], u32(coeffs[i + 3u]), B64_FINITE);
        let field = (s >> 23u) & 0xffu;
        if (field == 0xffu) {
            if ((s & 0x7fffffu) != 0u) {
                if ((flags & 1u) == 0u) {
                    first_nan = s | 0x00400000u;
                    flags = flags | 1u;
                }
            } else if ((w.lo | w.hi) == 0u) {
                if ((flags & 1u) == 0u) {
                    first_nan = 0x7fc00000u;
                    flags = flags | 1u;
                }
            } else if ((s >> 31u) != w.neg) {
                flags = flags | 4u;
            } else {
                flags = flags | 2u;
            }
            continue;
        }
        if ((w.lo | w.hi) == 0u || (s & 0x7fffffffu) == 0u) {
            continue;
        }
        var sig = (s & 0x7fffffu) | 0x800000u;
        var sexp = i32(field) - 150;
        if (field == 0u) {
            sig = s & 0x7fffffu;
            sexp = -149;
        }
        let p = b64_mul_sig_mant(sig, w.lo, w.hi);
        st = b64_add_product(st, p, sexp + w.exp, (s >> 31u) ^ w.neg, tap_start + t < separate_below);
        // A state that left the finite range is kept in the flags, as a special
        // product would be.
        if (st.kind == B64_NAN) {
            if ((flags & 1u) == 0u) {
                first_nan = 0x7fc00000u;
                flags = flags | 1u;
            }
            st = B64(0u, 0u, 0, 0u, B64_FINITE);
        } else if (st.kind == B64_INF) {
            flags = flags | select(2u, 4u, st.neg != 0u);
            st = B64(0u, 0u, 0, 0u, B64_FINITE);
        }
    }
    output[si] = st.lo;
    output[si + 1u] = st.hi;
    output[si + 2u] = bitcast<u32>(st.exp);
    output[si + 3u] = st.neg;
    output[si + 4u] = first_nan;
    output[si + 5u] = flags;
}

fn tile_store(row: u32, y: u32, rows: u32) {
    let horizontal = coeffs[0] == 0;
    let line = u32(coeffs[2]) + y;
    let out_row = u32(coeffs[1]) + row;
    let si = (y * rows + row) * 6u;
    let flags = input[si + 5u];
    var word = 0u;
    if ((flags & 1u) != 0u) {
        word = input[si + 4u];
    } else if ((flags & 6u) == 6u) {
        word = 0x7fc00000u;
    } else if ((flags & 2u) != 0u) {
        word = 0x7f800000u;
    } else if ((flags & 4u) != 0u) {
        word = 0xff800000u;
    } else {
        let st = B64(input[si], input[si + 1u], bitcast<i32>(input[si + 2u]), input[si + 3u], B64_FINITE);
        if ((st.lo | st.hi) == 0u) {
            word = st.neg << 31u;
        } else {
            word = b64_to_f32(b64_mag(st), st.neg, st.exp);
        }
    }
    if (horizontal) {
        output[line * params.dst_w + out_row] = word;
    } else {
        output[out_row * params.dst_w + line] = word;
    }
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let rows = u32(coeffs[3]);
    let lines = u32(coeffs[4]);
    if (gid.x >= rows || gid.y >= lines) {
        return;
    }
    if (params.marker == 15u) {
        tile_store(gid.x, gid.y, rows);
    } else {
        tile_accumulate(gid.x, gid.y, rows);
    }
}
