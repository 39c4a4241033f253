// AlphaComposite: the second image (bound at 3) composited over the first, both LA
// (mode code 1) or RGBA (3) of the same size. A transparent source pixel leaves
// the destination word as it is; otherwise, with outa255 = sa * 255 + da * (255 -
// sa), each colour byte is ((t + (t >> 8)) >> 15) of t = coef2 d + coef1 s +
// 16384 and alpha is ((u + (u >> 8)) >> 8) of u = outa255 + 128, both capped at
// 255. LA composites its grey byte only; its other colour bytes are kept.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> other: array<u32>;

fn mix(d: u32, s: u32, coef1: u32, coef2: u32) -> u32 {
    let t = coef2 * d + coef1 * s + 16384u;
    return min((t + (t >> 8u)) >> 15u, 255u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let d = input[idx];
    let s = other[idx];
    let sa = texel_byte(s, 3u);
    if (sa == 0u) {
        output[idx] = d;
        return;
    }
    let da = texel_byte(d, 3u);
    let outa255 = sa * 255u + da * (255u - sa);
    let coef1 = sa * 8323200u / outa255;
    let coef2 = 32640u - coef1;
    let r = mix(texel_byte(d, 0u), texel_byte(s, 0u), coef1, coef2);
    var g = texel_byte(d, 1u);
    var b = texel_byte(d, 2u);
    if (mode_has_gb(params.mode)) {
        g = mix(g, texel_byte(s, 1u), coef1, coef2);
        b = mix(b, texel_byte(s, 2u), coef1, coef2);
    }
    let u = outa255 + 128u;
    let a = min((u + (u >> 8u)) >> 8u, 255u);
    output[idx] = pack_texel(r, g, b, a);
}
