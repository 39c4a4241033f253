// PutPixel: the pixel at (x, y) takes the packed colour in the bands its mode
// stores (grey, grey and alpha, three colour bands, or all four bytes for RGBA,
// CMYK, RGBX and the 32-bit samples of I and F); every other pixel is copied.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    x: u32,
    y: u32,
    color: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    if (gid.x != params.x || gid.y != params.y) {
        output[idx] = p;
        return;
    }
    let m = params.mode;
    let c = params.color;
    var out = array<u32, 4>(texel_byte(c, 0u), texel_byte(p, 1u), texel_byte(p, 2u), texel_byte(p, 3u));
    if (m >= 2u) {
        out[1] = texel_byte(c, 1u);
        out[2] = texel_byte(c, 2u);
    }
    if (m == 1u || m == 3u || m == 4u || m == 6u || m == 7u || m == 8u) {
        out[3] = texel_byte(c, 3u);
    }
    output[idx] = pack_texel(out[0], out[1], out[2], out[3]);
}
