// ExtractBand: one band of every pixel as an L texel (v, v, v, 255). Band 1 of a
// grey image with alpha (mode code 1) is its alpha, held in byte 3; otherwise band
// k is byte k.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    channel: u32,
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
    var byte = min(params.channel, 3u);
    if (params.mode == 1u && params.channel >= 1u) {
        byte = 3u;
    }
    let v = texel_byte(input[idx], byte);
    output[idx] = pack_texel(v, v, v, 255u);
}
