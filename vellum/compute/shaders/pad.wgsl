// Pad placement: the resized image (resized_w x resized_h) at (offset_x,
// offset_y) on a dst_w x dst_h canvas of the fill texel. Either word is then
// normalised for the mode: I and F words stay whole; otherwise R stays, G and B
// where the mode has them (else 0) and byte 3 where it is alpha, K or padding
// (else 255).

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    resized_w: u32,
    resized_h: u32,
    channels: u32,
    premultiply: u32,
    dst_w: u32,
    dst_h: u32,
    fill: u32,
    offset_x: u32,
    offset_y: u32,
    _pad1: u32,
    _pad2: u32,
    _pad3: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let x = gid.x;
    let y = gid.y;
    if (x >= params.dst_w || y >= params.dst_h) {
        return;
    }
    var p = params.fill;
    if (x >= params.offset_x && y >= params.offset_y && x - params.offset_x < params.resized_w &&
        y - params.offset_y < params.resized_h) {
        p = input[(y - params.offset_y) * params.resized_w + (x - params.offset_x)];
    }
    let m = params.mode;
    if (m != 7u && m != 8u) {
        var g = 0u;
        var b = 0u;
        if (m == 2u || m == 3u || m == 4u || m == 6u) {
            g = texel_byte(p, 1u);
            b = texel_byte(p, 2u);
        }
        var a = 255u;
        if (m == 1u || m == 3u || m == 4u || m == 6u) {
            a = texel_byte(p, 3u);
        }
        p = pack_texel(texel_byte(p, 0u), g, b, a);
    }
    output[y * params.dst_w + x] = p;
}
