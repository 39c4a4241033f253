// Multiply then Screen with the same second image, in one pass: m = floor(a * b / 255),
// then 255 - floor((255 - m) * (255 - b) / 255). The multiply result is truncated
// before the screen step, so every byte equals what multiply.wgsl followed by
// screen.wgsl writes. All four texel bytes combine in every mode, as in those two
// shaders: CMYK's K and the alpha bytes come out as the two passes would leave them.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> other: array<u32>;

fn div255(x: u32) -> u32 {
    return (x + 1u + (x >> 8u)) >> 8u;
}

fn combine(a: u32, b: u32) -> u32 {
    let m = div255(a * b);
    return 255u - div255((255u - m) * (255u - b));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let q = other[idx];
    output[idx] = pack_texel(combine(texel_byte(p, 0u), texel_byte(q, 0u)), combine(texel_byte(p, 1u), texel_byte(q, 1u)),
                             combine(texel_byte(p, 2u), texel_byte(q, 2u)), combine(texel_byte(p, 3u), texel_byte(q, 3u)));
}
