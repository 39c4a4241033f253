// Brightness: each band v becomes min(v * factor_int / 1000, 255), where
// factor_int is the host's thousandfold factor, accepted only when this integer
// form gives the CPU's bytes for every 8-bit value. The first three bytes always
// change (one-band modes only read the first); the fourth changes as K in CMYK,
// is kept as alpha where the mode has it, and is 255 otherwise.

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

// The host caps factor_int at 16,843,009, so 255 * factor_int stays below 2^32.
fn brighten(v: u32, f: u32) -> u32 {
    return min(v * f / 1000u, 255u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let f = params.factor_int;
    let r = brighten(texel_byte(p, 0u), f);
    let g = brighten(texel_byte(p, 1u), f);
    let b = brighten(texel_byte(p, 2u), f);
    var a = 255u;
    if (m == 4u) {
        a = brighten(texel_byte(p, 3u), f);
    } else if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
