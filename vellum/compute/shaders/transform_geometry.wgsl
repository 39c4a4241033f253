// Transform through geometry records: the host has mapped every output pixel to
// its source exactly as the CPU does, and this pass only moves words. The table
// holds the fill texel, the zero texel, then 13 words per output pixel: word 0
// the kind (0 fill, 1 sample, 2 zero), word 1 the source index of a sample.
// Words of the block: the output size, then the transform's own words.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;
@group(0) @binding(3) var<storage, read> table: array<u32>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let ow = word(4u);
    let oh = word(5u);
    if (gid.x >= ow || gid.y >= oh) {
        return;
    }
    let idx = gid.y * ow + gid.x;
    let r = 2u + idx * 13u;
    let kind = table[r];
    if (kind == 1u) {
        output[idx] = input[table[r + 1u]];
    } else if (kind == 2u) {
        output[idx] = table[1];
    } else {
        output[idx] = table[0];
    }
}
