// Color3DLut: trilinear interpolation in a 3-D table of 12.4 fixed-point samples
// (each table word holds one sample in its low 16 bits, two's complement). The
// red, green and blue bytes pick the cell through 14.18 fixed-point axis scales;
// the three lerps run in 15-bit fractions with arithmetic shifts, and the value
// rounds to a byte as (value + 8) >> 4, clamped. A fourth table channel gives byte
// 3; with three channels byte 3 keeps alpha (RGBA, CMYK) or becomes 255.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    size_x: u32,
    size_y: u32,
    size_z: u32,
    channels: u32,
    scale_x: u32,
    scale_y: u32,
    scale_z: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> table: array<u32>;

fn sample(x: u32, y: u32, z: u32, c: u32) -> i32 {
    let i = ((x + y * params.size_x + z * params.size_x * params.size_y) * params.channels) + c;
    return bitcast<i32>(table[i] << 16u) >> 16u;
}

fn lerp(p: i32, q: i32, s: i32) -> i32 {
    return (p * (32768 - s) + q * s) >> 15u;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let ix = texel_byte(p, 0u) * params.scale_x;
    let iy = texel_byte(p, 1u) * params.scale_y;
    let iz = texel_byte(p, 2u) * params.scale_z;
    let sx = i32((ix & 0x3ffffu) >> 3u);
    let sy = i32((iy & 0x3ffffu) >> 3u);
    let sz = i32((iz & 0x3ffffu) >> 3u);
    let x0 = min(ix >> 18u, params.size_x - 1u);
    let y0 = min(iy >> 18u, params.size_y - 1u);
    let z0 = min(iz >> 18u, params.size_z - 1u);
    let x1 = min(x0 + 1u, params.size_x - 1u);
    let y1 = min(y0 + 1u, params.size_y - 1u);
    let z1 = min(z0 + 1u, params.size_z - 1u);
    var out = array<u32, 4>(0u, 0u, 0u, 255u);
    if (params.channels < 4u && (params.mode == 3u || params.mode == 4u)) {
        out[3] = texel_byte(p, 3u);
    }
    for (var c = 0u; c < params.channels; c = c + 1u) {
        let ll = lerp(sample(x0, y0, z0, c), sample(x1, y0, z0, c), sx);
        let lr = lerp(sample(x0, y1, z0, c), sample(x1, y1, z0, c), sx);
        let l = lerp(ll, lr, sy);
        let rl = lerp(sample(x0, y0, z1, c), sample(x1, y0, z1, c), sx);
        let rr = lerp(sample(x0, y1, z1, c), sample(x1, y1, z1, c), sx);
        let r = lerp(rl, rr, sy);
        let value = lerp(l, r, sz);
        out[c] = u32(clamp((value + 8) >> 4u, 0, 255));
    }
    output[idx] = pack_texel(out[0], out[1], out[2], out[3]);
}
