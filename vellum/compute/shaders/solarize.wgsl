// Solarize: every present colour band v at or above `threshold` becomes 255 - v;
// G and B are left as they are for one-band modes, alpha is kept where the mode
// has it and is 255 otherwise.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    threshold: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

fn solarize_band(v: u32, t: u32) -> u32 {
    if (v >= t) {
        return 255u - v;
    }
    return v;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let t = params.threshold;
    let r = solarize_band(texel_byte(p, 0u), t);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = solarize_band(g, t);
        b = solarize_band(b, t);
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
