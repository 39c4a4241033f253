// Autocontrast as one linear stretch with a given scale and offset. The batch
// runs Autocontrast as its histogram passes instead; this entry is the registry's
// shader of the key.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    scale_bits: u32,
    offset_bits: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

fn stretch(c: u32) -> u32 {
    let v = f32(c) * bitcast<f32>(params.scale_bits) + bitcast<f32>(params.offset_bits) + 0.5;
    return u32(clamp(i32(v), 0, 255));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let r = stretch(texel_byte(p, 0u));
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(params.mode)) {
        g = stretch(g);
        b = stretch(b);
    }
    output[idx] = pack_texel(r, g, b, texel_byte(p, 3u));
}
