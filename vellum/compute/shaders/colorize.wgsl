// Colorize: the grey byte of an L image picks a colour on the ramp from black
// through the optional middle colour to white. Each output band interpolates its
// two end values with floor division, exactly as the CPU table does; alpha is 255.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    black_color: u32,
    white_color: u32,
    mid_color: u32,
    blackpoint: u32,
    midpoint: u32,
    whitepoint: u32,
    has_mid: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

// Division rounding toward negative infinity; a zero span steps by 0.
fn floor_div(n: i32, d: i32) -> i32 {
    if (d <= 0) {
        return 0;
    }
    if (n >= 0) {
        return n / d;
    }
    return -((-n + d - 1) / d);
}

fn ramp(v: i32, k: u32) -> u32 {
    let lo = i32(texel_byte(params.black_color, k));
    let hi = i32(texel_byte(params.white_color, k));
    let mid = i32(texel_byte(params.mid_color, k));
    let bp = i32(params.blackpoint);
    let mp = i32(params.midpoint);
    let wp = i32(params.whitepoint);
    var out = hi;
    if (v < bp) {
        out = lo;
    } else if (params.has_mid != 0u && v < mp) {
        out = lo + floor_div((v - bp) * (mid - lo), mp - bp);
    } else if (v < wp) {
        if (params.has_mid != 0u) {
            out = mid + floor_div((v - mp) * (hi - mid), wp - mp);
        } else {
            out = lo + floor_div((v - bp) * (hi - lo), wp - bp);
        }
    }
    return u32(clamp(out, 0, 255));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let v = i32(texel_byte(input[idx], 0u));
    output[idx] = pack_texel(ramp(v, 0u), ramp(v, 1u), ramp(v, 2u), 255u);
}
