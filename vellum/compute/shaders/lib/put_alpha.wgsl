// The alpha placements' common body: parameters, bindings 0 to 2, the CMYK to
// RGB step of the colour bytes and the per-texel pass.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    // PutAlpha's alpha; PutAlphaData reads a plane instead.
    alpha: u32,
    source_mode: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

fn from_ink(x: u32, k: u32) -> u32 {
    let t = k * x + 128u;
    let m = (t + (t >> 8u)) >> 8u;
    return select(0u, k - m, k >= m);
}

// One output texel; the shader's alpha_of(idx) gives its alpha.
fn put_alpha_pixel(gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    var r = texel_byte(p, 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (params.source_mode == 6u) {
        let k = 255u - texel_byte(p, 3u);
        r = from_ink(r, k);
        g = from_ink(g, k);
        b = from_ink(b, k);
    }
    output[idx] = pack_texel(r, g, b, alpha_of(idx));
}
