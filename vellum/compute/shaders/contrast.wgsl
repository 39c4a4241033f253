// Contrast: every colour sample v is pulled toward a base value,
// clamp((base * (1000 - f) + v * f) / 1000, 0, 255) in signed arithmetic, where f is
// the host's thousandfold factor (admitted only when this form gives the CPU's
// bytes for every pair of base and value, with the products inside 32 bits) and
// the base is the image's grey mean measured on the host. CMYK pulls C, M and Y
// toward 0 and K toward 255 - mean, writing all four bytes; other modes change the
// bands they hold and keep alpha where they have it.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    factor_int: u32,
    midpoint: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

fn apply(v: u32, base: u32, f: i32) -> u32 {
    // A negative numerator ends at 0 after the clamp whichever way it is divided.
    return u32(clamp((i32(base) * (1000 - f) + i32(v) * f) / 1000, 0, 255));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let f = i32(params.factor_int);
    let mid = params.midpoint;
    var r = texel_byte(p, 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    var a = texel_byte(p, 3u);
    if (m == 4u) {
        r = apply(r, 0u, f);
        g = apply(g, 0u, f);
        b = apply(b, 0u, f);
        a = apply(a, 255u - mid, f);
    } else {
        r = apply(r, mid, f);
        if (mode_has_gb(m)) {
            g = apply(g, mid, f);
            b = apply(b, mid, f);
        }
        if (!mode_has_alpha(m)) {
            a = 255u;
        }
    }
    output[idx] = pack_texel(r, g, b, a);
}
