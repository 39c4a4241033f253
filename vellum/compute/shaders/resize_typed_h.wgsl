// Horizontal pass of an exact "F" or "I" resize: each output sample of an image
// dst_w x height is the exact sum of its table row (split-f64 weights) over the
// source row, computed in software binary64 or 128-bit integers so that it is
// the CPU's word. `premultiply` holds the control code: 2 the constant word in `channels`, 12
// ordered binary64 ("F",
// products of the whole groups of 16 taps rounded on their own, as the CPU's
// horizontal sum does), 11 the "I" sum, 10 the "I;16" sum and store. The host runs these passes only for an
// image whose every output word it has proven.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    dst_w: u32,
    dst_h: u32,
    channels: u32,
    premultiply: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> coeffs: array<i32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let x = gid.x;
    let y = gid.y;
    if (x >= params.dst_w || y >= params.height) {
        return;
    }
    let xmin = u32(coeffs[3u * x]);
    let count = u32(coeffs[3u * x + 1u]);
    let wbase = 3u * params.dst_w + u32(coeffs[3u * x + 2u]);
    let first = y * params.width + xmin;
    var word = 0u;
    if (params.premultiply == 2u) {
        word = params.channels;
    } else if (params.premultiply == 10u) {
        word = typed_luma16(first, 1u, count, wbase);
    } else if (params.premultiply == 11u) {
        word = typed_i(first, 1u, count, wbase);
    } else {
        word = typed_f_ordered(first, 1u, count, wbase, 16u * (count / 16u));
    }
    output[y * params.dst_w + x] = word;
}
