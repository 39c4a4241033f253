// Colour saturation: with the luma l = (19595 r + 38470 g + 7471 b + 32768) >> 16,
// each of r, g, b becomes clamp((l * (1000 - f) + v * f) / 1000, 0, 255) in signed
// arithmetic, where f is the host's thousandfold factor (accepted only when this
// form gives the CPU's bytes for every pair of 8-bit values, and small enough that
// the products fit in 32 bits). One-band modes keep their bytes; alpha is kept
// where the mode has it and is 255 otherwise. CMYK images are not sent here.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    factor_int: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

fn pull(l: i32, v: i32, f: i32) -> u32 {
    // A negative numerator ends at 0 after the clamp whichever way it is divided.
    return u32(clamp((l * (1000 - f) + v * f) / 1000, 0, 255));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    var r = texel_byte(p, 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        let l = i32((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16u);
        let f = i32(params.factor_int);
        r = pull(l, i32(r), f);
        g = pull(l, i32(g), f);
        b = pull(l, i32(b), f);
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
