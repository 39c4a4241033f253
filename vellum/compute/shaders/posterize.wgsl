// Posterize: every present colour band keeps its top `bits` bits; G and B
// are left as they are for one-band modes, alpha is kept where the mode has it and
// is 255 otherwise.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    bits: u32,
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
    let p = input[idx];
    let m = params.mode;
    // As the CPU table: the shift is taken modulo 8, so 0 bits (and 8) keep every
    // bit and no parameter word can shift by 32 or more.
    let mask = (0xffu << ((8u - params.bits) % 8u)) & 0xffu;
    let r = texel_byte(p, 0u) & mask;
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = g & mask;
        b = b & mask;
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
