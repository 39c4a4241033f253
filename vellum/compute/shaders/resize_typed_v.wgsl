// Vertical pass of an exact "F" or "I" resize: each output sample of an image
// dst_w x dst_h is the exact sum of its table row down the intermediate's column
// (codes as in the horizontal pass; the vertical "F" sum fuses every product, as
// the CPU's does).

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
    if (x >= params.dst_w || y >= params.dst_h) {
        return;
    }
    let ymin = u32(coeffs[3u * y]);
    let count = u32(coeffs[3u * y + 1u]);
    let wbase = 3u * params.dst_h + u32(coeffs[3u * y + 2u]);
    let first = ymin * params.dst_w + x;
    var word = 0u;
    if (params.premultiply == 2u) {
        word = params.channels;
    } else if (params.premultiply == 10u) {
        word = typed_luma16(first, params.dst_w, count, wbase);
    } else if (params.premultiply == 11u) {
        word = typed_i(first, params.dst_w, count, wbase);
    } else {
        word = typed_f_ordered(first, params.dst_w, count, wbase, 0u);
    }
    output[y * params.dst_w + x] = word;
}
