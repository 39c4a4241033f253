// BlendModule: (1 - alpha) a + alpha b per sample, read from the 65,536-entry table
// the host fills with the CPU's own rule (entry a * 256 + b, four bytes a word),
// stored after the second image's texels bound at 3. Both images have the same
// layout and size; all four texel bytes blend, as the CPU blends every band.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> other: array<u32>;

fn combine(a: u32, b: u32) -> u32 {
    let i = a * 256u + b;
    return texel_byte(other[params.width * params.height + i / 4u], i % 4u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let q = other[idx];
    output[idx] = pack_texel(combine(texel_byte(p, 0u), texel_byte(q, 0u)), combine(texel_byte(p, 1u), texel_byte(q, 1u)),
                             combine(texel_byte(p, 2u), texel_byte(q, 2u)), combine(texel_byte(p, 3u), texel_byte(q, 3u)));
}
