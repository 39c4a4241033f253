// The separable resize passes' common head, shared by the 8-bit convolution and
// the exact typed passes: the parameters, the bindings and the table entry of an
// output sample. A horizontal pass writes dst_w x height from rows of the
// source; a vertical one writes dst_w x dst_h from columns of the intermediate.
// The table holds per output index (first tap, tap count, weight offset), then
// the weights.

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

// The taps of one output sample: input[first + t * stride] for t below count,
// weighted from coeffs[wbase].
struct ResizeTaps {
    first: u32,
    stride: u32,
    count: u32,
    wbase: u32,
}

fn resize_in_output(horizontal: bool, x: u32, y: u32) -> bool {
    if (horizontal) {
        return x < params.dst_w && y < params.height;
    }
    return x < params.dst_w && y < params.dst_h;
}

fn resize_taps(horizontal: bool, x: u32, y: u32) -> ResizeTaps {
    var i = y;
    var n = params.dst_h;
    if (horizontal) {
        i = x;
        n = params.dst_w;
    }
    let start = u32(coeffs[3u * i]);
    let count = u32(coeffs[3u * i + 1u]);
    let wbase = 3u * n + u32(coeffs[3u * i + 2u]);
    if (horizontal) {
        return ResizeTaps(y * params.width + start, 1u, count, wbase);
    }
    return ResizeTaps(start * params.dst_w + x, params.dst_w, count, wbase);
}
