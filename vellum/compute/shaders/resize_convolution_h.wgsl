// Horizontal pass of the separable resize: each output texel of an intermediate
// image dst_w x height is the 22-bit fixed-point weighted sum of the source row's
// texels named by its table entry, rounded and clipped to a byte per channel.
// `premultiply`: bit 0 weights colour premultiplied by alpha; bit 1 (a resize
// whose vertical axis is unchanged, run as this one pass) also divides the
// result back. The host leaves out the pass of an axis whose table is the
// identity.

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
    let out_idx = y * params.dst_w + x;
    let channels = params.channels;
    let xmin = u32(coeffs[3u * x]);
    let count = u32(coeffs[3u * x + 1u]);
    let base = 3u * params.dst_w + u32(coeffs[3u * x + 2u]);
    let premul = (params.premultiply & 1u) != 0u;
    var sum = vec4<i32>(0, 0, 0, 0);
    let row = y * params.width;
    for (var k = 0u; k < count; k = k + 1u) {
        let w = coeffs[base + k];
        let p = input[row + xmin + k];
        let v = resize_channels(p, channels);
        var c = v;
        if (premul) {
            c = resize_premultiply(v, channels);
        }
        sum = sum + vec4<i32>(c) * w;
    }
    var r = resize_round(sum);
    if ((params.premultiply & 2u) != 0u) {
        r = resize_unpremultiply(r, channels);
    }
    output[out_idx] = resize_pack(r, channels);
}
